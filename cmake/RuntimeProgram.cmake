# A program on the run time: no exceptions, no type information, and linked
# as C, so that the C++ run-time library is never loaded.
function(runtime_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE runtime)
  target_compile_options(${name} PRIVATE ${RUNTIME_FREESTANDING_OPTIONS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  if(WIN32)
    # Windows: a console program that starts at the run time's own entry
    # point and links no C run-time library; libgcc (static) only for the
    # compiler's helpers, such as the stack probe.
    target_link_options(${name} PRIVATE -nostdlib -nostartfiles
      -Wl,--entry=runtimeStart -Wl,--subsystem,console)
    target_link_libraries(${name} PRIVATE gcc)
  endif()
  if(STATIC_PROGRAMS)
    # Packed relative relocations: the image relocates itself at start-up.
    target_link_options(${name} PRIVATE -static-pie -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
