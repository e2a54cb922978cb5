# Project-wide warning flags for our own targets.
add_library(korvessa_warnings INTERFACE)
target_compile_options(korvessa_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${KORVESSA_WERROR}>:-Werror>)
