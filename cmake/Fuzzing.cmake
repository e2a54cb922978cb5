# The fuzz build: every object is instrumented for libFuzzer's coverage and
# checked by AddressSanitizer and UndefinedBehaviorSanitizer; each target
# links libFuzzer's driver. Needs clang (scripts/fuzz.sh chooses clang-19).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KORVESSA_FUZZ needs clang for libFuzzer, not ${CMAKE_CXX_COMPILER_ID}")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -g
                    "-fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/tests/fuzz/ubsan-ignorelist.txt")
add_link_options(-fsanitize=address,undefined)
# libstdc++ 12's stable_sort calls its own get_temporary_buffer, deprecated in
# C++23, and clang reports that inside the library's header; GCC does not.
add_compile_options(-Wno-deprecated-declarations)

# korvessa_fuzz_target(<name> <libraries…>): tests/fuzz/<name>_fuzz.cpp as a libFuzzer program.
function(korvessa_fuzz_target name)
  add_executable(${name}_fuzz "${CMAKE_CURRENT_SOURCE_DIR}/${name}_fuzz.cpp")
  target_link_libraries(${name}_fuzz PRIVATE ${ARGN} korvessa_warnings)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
endfunction()
