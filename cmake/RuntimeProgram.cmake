# runtime_add_program(NAME SOURCES...): a program on the run time, made as
# the system's own programs are. runtime::runtime brings the compile options
# (no exceptions, no type information, exact error locations); the program is
# linked as C, so that the C++ run-time library is never loaded.
#
# RUNTIME_LINK_MODE freestanding: a static position-independent executable
# without the C library, its loader or its start files. The run time's
# start-up (runtime_start) is the entry point and brings the memory functions
# the compiler may call; libgcc only for the compiler's own helpers. No
# interpreter, no shared library, no imported symbol; whatever relocations
# remain (a table of pointers needs them) are relative ones that the start-up
# applies, before it makes the RELRO part read-only (an image without any
# relocation is linked without RELRO: see link_relro_if_relocated.sh). Unused sections are dropped and
# the stack is not executable. The headers and read-only data share the code's
# segment (noseparate-code): separate pages for them would double the size of
# a program of a few KiB; no segment is both writable and executable.
# On Windows: a console program that starts at the run time's own entry
# point and links no C run-time library; libgcc (static) only for the
# compiler's helpers, such as the stack probe.
#
# hosted: on the C library, as any program; --wrap=main routes main through
# the run time so that a return from main ends the program as halt does.

# Where this file is, for the link step beside it, from whichever directory
# the function is called.
set_property(GLOBAL PROPERTY RUNTIME_PROGRAM_MODULE_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})

function(runtime_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE runtime::runtime)
  target_compile_options(${name} PRIVATE ${RUNTIME_FREESTANDING_OPTIONS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  if(WIN32)
    target_link_options(${name} PRIVATE -nostdlib -nostartfiles
      -Wl,--entry=runtimeStart -Wl,--subsystem,console)
    target_link_libraries(${name} PRIVATE gcc)
  elseif(RUNTIME_LINK_MODE STREQUAL "freestanding")
    set_target_properties(${name} PROPERTIES RUNTIME_STATIC_IMAGE ON)
    target_link_libraries(${name} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,runtime::runtime_start> gcc)
    target_link_options(${name} PRIVATE -static-pie -nostdlib -nostartfiles
      -Wl,--gc-sections -Wl,-z,noseparate-code -Wl,-z,noexecstack -Wl,-z,relro -Wl,-z,now)
    # RELRO only where there is relocated data for it to protect (without
    # readelf to tell, every program keeps it).
    if(CMAKE_READELF)
      get_property(module_directory GLOBAL PROPERTY RUNTIME_PROGRAM_MODULE_DIRECTORY)
      set_target_properties(${name} PROPERTIES C_LINKER_LAUNCHER
        "${module_directory}/link_relro_if_relocated.sh;${CMAKE_READELF}")
    endif()
  else()
    target_link_options(${name} PRIVATE -Wl,--wrap=main)
  endif()
endfunction()
