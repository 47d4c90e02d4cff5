# runtime_line_table_options(RESULT LANGUAGE): the compile options by which
# every build type keeps line tables, since a run-time error report is read
# with addr2line: the types without debug information (Release, MinSizeRel,
# None, a packager's type, and no build type at all) get -g1 (line tables
# only; the code is the same with or without), unless the flags of that type
# choose a -g level of their own.
function(runtime_line_table_options result language)
  set(options "")
  foreach(config IN ITEMS Release MinSizeRel None "")
    string(TOUPPER "${config}" upper)
    set(flags " ${CMAKE_${language}_FLAGS} ")
    if(config)
      string(APPEND flags "${CMAKE_${language}_FLAGS_${upper}} ")
    endif()
    if(NOT flags MATCHES " -g")
      list(APPEND options "$<$<AND:$<COMPILE_LANGUAGE:${language}>,$<STREQUAL:$<CONFIG>,${config}>>:-g1>")
    endif()
  endforeach()
  set(${result} ${options} PARENT_SCOPE)
endfunction()

# runtime_add_program(NAME SOURCES...): a program on the run time, made as
# the system's own programs are. runtime::program brings everything: the
# compile options (no exceptions, no type information, exact error
# locations, the divide trap where the machine needs it) and the link of the
# build's link mode (see runtime/CMakeLists.txt). The program is linked as
# C++ with options that keep the C++ run-time library out: it needs a project
# with C++ enabled, and nothing more.
function(runtime_add_program name)
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT CXX IN_LIST languages)
    message(FATAL_ERROR "runtime_add_program(${name}): the program is C++; enable CXX in project() "
      "or enable_language(CXX)")
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE runtime::program)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  # Its report's address leads to its source line in every build type.
  runtime_line_table_options(line_tables CXX)
  target_compile_options(${name} PRIVATE ${line_tables})
  if(TARGET runtime::runtime_start)
    # A static image, which links itself as a static PIE: no PIE option of
    # CMake's (neither -pie nor -no-pie), and the stack guard's filler left
    # to the start-up.
    set_target_properties(${name} PROPERTIES RUNTIME_STATIC_IMAGE ON)
    set_property(TARGET ${name} PROPERTY POSITION_INDEPENDENT_CODE)
  endif()
endfunction()
