# runtime_add_program(NAME SOURCES...): a program on the run time, made as
# the system's own programs are. runtime::runtime brings the compile options
# (no exceptions, no type information, exact error locations); the program is
# linked as C, so that the C++ run-time library is never loaded.
function(runtime_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE runtime::runtime)
  target_compile_options(${name} PRIVATE ${RUNTIME_FREESTANDING_OPTIONS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  if(STATIC_PROGRAMS)
    # Packed relative relocations: the image relocates itself at start-up.
    target_link_options(${name} PRIVATE -static-pie -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
