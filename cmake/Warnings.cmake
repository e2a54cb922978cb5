# Project-wide warning flags for our own targets. Designated initializers leave
# members at their defaults on purpose, so missing initializers are not flagged.
add_library(korvessa_warnings INTERFACE)
target_compile_options(korvessa_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Wno-missing-field-initializers
  $<$<BOOL:${KORVESSA_WERROR}>:-Werror>)
