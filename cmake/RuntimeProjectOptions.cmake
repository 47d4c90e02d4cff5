# The options of this project's own targets, none of them carried to a
# consumer: warnings, hardening, line tables, as two INTERFACE targets that
# each target of the project links PRIVATE. runtime_project_options is for
# what is linked (executables, modules): its compile options and the
# hardening of the link. runtime_project_compile_options is for libraries,
# whose link is their consumer's: the compile options alone (a static
# library's private dependencies reach its consumers' link, so link options
# there would reach a parent project's programs). The installed libraries
# take it inside $<BUILD_INTERFACE:...>, so that their exported link
# interface names neither. What a user's flags already choose (a fortify
# level, a -g level) is left as the user chose it.

# clang's -Wconversion also takes in -Wsign-conversion, which g++'s leaves out:
# both compilers warn of the same things.
set(runtime_project_compile_options -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion> $<$<BOOL:${RUNTIME_WARNINGS_AS_ERRORS}>:-Werror>)
# Hardening: full RELRO, stack protector, and checked string functions where
# the optimiser can see the sizes. Executables are position-independent
# through CMake's own support (POSITION_INDEPENDENT_CODE, checked by
# check_pie_supported in the top-level list), which passes the link option to
# executables alone and in the form each compiler takes.
list(APPEND runtime_project_compile_options -fstack-protector-strong)
set(runtime_project_link_options "")
if(NOT WIN32)
  list(APPEND runtime_project_link_options -Wl,-z,relro -Wl,-z,now)
endif()

# Sets RESULT to whether the LANGUAGE compiler defines MACRO of its own, with
# the optimiser on.
function(runtime_compiler_defines result language macro)
  set(source_language c++)
  if(language STREQUAL "C")
    set(source_language c)
  endif()
  execute_process(COMMAND ${CMAKE_${language}_COMPILER} -O2 -dM -E -x ${source_language} -
    INPUT_FILE /dev/null OUTPUT_VARIABLE macros ERROR_QUIET)
  if(macros MATCHES "#define ${macro} ")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

foreach(language IN ITEMS C CXX)
  if(NOT CMAKE_${language}_COMPILER)
    continue()
  endif()
  # The checked functions at level 2, unless the user's flags or the compiler
  # itself choose a level.
  set(flags "${CMAKE_${language}_FLAGS}")
  foreach(config IN ITEMS DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    string(APPEND flags " ${CMAKE_${language}_FLAGS_${config}}")
  endforeach()
  runtime_compiler_defines(compiler_fortifies ${language} _FORTIFY_SOURCE)
  if(NOT flags MATCHES "_FORTIFY_SOURCE" AND NOT compiler_fortifies)
    list(APPEND runtime_project_compile_options
      $<$<AND:$<COMPILE_LANGUAGE:${language}>,$<NOT:$<CONFIG:Debug>>>:-D_FORTIFY_SOURCE=2>)
  endif()

  runtime_line_table_options(line_tables ${language})
  list(APPEND runtime_project_compile_options ${line_tables})
endforeach()

if(WIN32)
  # Optimised for size, so that the largest program stays within 16 KiB.
  list(APPEND runtime_project_compile_options $<$<NOT:$<CONFIG:Debug>>:-Os>)
endif()

add_library(runtime_project_compile_options INTERFACE)
target_compile_options(runtime_project_compile_options INTERFACE ${runtime_project_compile_options})
add_library(runtime_project_options INTERFACE)
target_link_libraries(runtime_project_options INTERFACE runtime_project_compile_options)
target_link_options(runtime_project_options INTERFACE ${runtime_project_link_options})
