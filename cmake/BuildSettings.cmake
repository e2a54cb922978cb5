# korvessa_asset_table(<output.cpp> FOLDER <dir> FUNCTION <name> [HASH_SCRIPTS <key>…] [VALUES NAME=VALUE…])
# Generates, when the program is built, the source of a constant asset table
# (context/asset_table.hpp) of every file below FOLDER, defined as
# `korvessa::AssetTable <name>()`. Every "@NAME@" in a file becomes VALUE first.
# Changing, adding or removing a file of the folder makes it again.
function(korvessa_asset_table output)
  cmake_parse_arguments(ARG "" "FOLDER;FUNCTION" "HASH_SCRIPTS;VALUES" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${ARG_FOLDER}/*")
  set(options --folder "${ARG_FOLDER}" --output "${output}" --function "${ARG_FUNCTION}")
  foreach(key ${ARG_HASH_SCRIPTS})
    list(APPEND options --hash-script "${key}")
  endforeach()
  foreach(value ${ARG_VALUES})
    list(APPEND options --set "${value}")
  endforeach()
  get_filename_component(folder_name "${ARG_FOLDER}" NAME)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND asset_embed ${options}
    DEPENDS asset_embed ${files}
    COMMENT "Embedding the files of ${folder_name}"
    VERBATIM)
endfunction()

# korvessa_build_settings(<target> ORIGIN … PUBKEY … [TRUST_PEM_FILE …] [WRITE_PAGE_CONSOLE] [SITE_COMMANDS])
# Makes an object library holding one set of compiled-in build settings, so the
# product and the test build can link the same code with different values. The
# embedded frontend carries the site's origin, so its table is made here too.
function(korvessa_build_settings target)
  cmake_parse_arguments(ARG "WRITE_PAGE_CONSOLE;SITE_COMMANDS" "ORIGIN;PUBKEY;AUTHORS;INSTALLER_KIND;UPDATER_TARGET;UPDATER_ARCH;TRUST_PEM_FILE" "" ${ARGN})
  if(NOT ARG_ORIGIN MATCHES "^https://[^/]+$")
    message(FATAL_ERROR "${target}: the site origin must be an https origin without path or trailing slash: '${ARG_ORIGIN}'")
  endif()
  foreach(key AUTHORS INSTALLER_KIND UPDATER_TARGET UPDATER_ARCH)
    if(NOT DEFINED ARG_${key})
      set(ARG_${key} "${KORVESSA_${key}}")
    endif()
  endforeach()
  if(NOT ARG_INSTALLER_KIND MATCHES "^(nsis|msi|)$")
    message(FATAL_ERROR "${target}: the installer kind must be nsis, msi or empty")
  endif()
  set(KV_SITE_ORIGIN "${ARG_ORIGIN}")
  set(KV_UPDATER_PUBKEY "${ARG_PUBKEY}")
  set(KV_AUTHORS "${ARG_AUTHORS}")
  set(KV_INSTALLER_KIND "${ARG_INSTALLER_KIND}")
  set(KV_UPDATER_TARGET "${ARG_UPDATER_TARGET}")
  set(KV_UPDATER_ARCH "${ARG_UPDATER_ARCH}")
  set(KV_WRITE_PAGE_CONSOLE false)
  if(ARG_WRITE_PAGE_CONSOLE)
    set(KV_WRITE_PAGE_CONSOLE true)
  endif()
  set(KV_SITE_COMMANDS false)
  if(ARG_SITE_COMMANDS)
    set(KV_SITE_COMMANDS true)
  endif()
  set(KV_EXTRA_TRUST_PEM "")
  if(ARG_TRUST_PEM_FILE)
    file(READ "${ARG_TRUST_PEM_FILE}" KV_EXTRA_TRUST_PEM)
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/src/context/build_settings.cpp.in" "${out}" @ONLY)
  string(REGEX REPLACE "^https://(\\[[^]]*\\]|[^:/]+).*$" "\\1" site_host "${ARG_ORIGIN}")
  set(assets "${CMAKE_CURRENT_BINARY_DIR}/${target}_assets.cpp")
  korvessa_asset_table("${assets}" FOLDER "${PROJECT_SOURCE_DIR}/frontend" FUNCTION build_asset_table
    HASH_SCRIPTS /preload.js
    VALUES "KORVESSA_SITE_ORIGIN=${ARG_ORIGIN}" "KORVESSA_SITE_HOST=${site_host}")
  add_library(${target} OBJECT "${out}" "${assets}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()
