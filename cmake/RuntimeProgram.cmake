# A program on the run time: no exceptions, no type information, and linked
# as C, so that the C++ run-time library is never loaded.
function(add_runtime_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE runtime)
  target_compile_options(${name} PRIVATE ${RUNTIME_FREESTANDING_OPTIONS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  if(STATIC_PROGRAMS)
    # Packed relative relocations: the image relocates itself at start-up.
    target_link_options(${name} PRIVATE -static-pie -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
