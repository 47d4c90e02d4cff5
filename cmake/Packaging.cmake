# Two Debian packages from CPack: runtime-programs (the programs, and the
# real48 tool and its manual page where the build makes the tool: install
# component "programs") and
# runtime-programs-dev (headers, static library, CMake and pkg-config files:
# component "development"), each with its copyright file and changelog; the
# programs' debug information goes to a -dbgsym package, and the dependencies
# are computed from the binaries by dpkg-shlibdeps. Each description's first
# line is its summary.
set(doc_files ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The copyright file in Debian's machine-readable form, with the license text.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(SUBLIST license_lines 4 -1 license_lines)  # after the title and the copyright line
set(LICENSE_TEXT "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    string(APPEND LICENSE_TEXT " .\n")
  else()
    string(APPEND LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
string(STRIP "${LICENSE_TEXT}" LICENSE_TEXT)
set(LICENSE_TEXT " ${LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${doc_files}/copyright @ONLY)

# Debian keeps changelogs compressed, without a time stamp in the gzip header.
find_program(GZIP_PROGRAM gzip REQUIRED)
execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog
  OUTPUT_FILE ${doc_files}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${doc_files}/copyright ${doc_files}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/runtime-programs COMPONENT programs)
install(FILES ${doc_files}/copyright ${doc_files}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/runtime-programs-dev COMPONENT development)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME runtime-programs)
set(CPACK_PACKAGE_VENDOR "The runtime-programs authors")
set(CPACK_PACKAGE_CONTACT "The runtime-programs authors <maintainers@users.noreply.c-seed-719c620d.example>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME runtime-programs)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DEBUGINFO_PACKAGE ON)
set(programs_summary "six small console programs")
set(programs_tool_paragraph "")
if(TARGET real48)
  # The tool and its manual page are in the package only when the build makes
  # the tool (RUNTIME_BUILD_TOOLS): so is the description's word of it.
  string(APPEND programs_summary " and a tool for 6-byte reals")
  set(programs_tool_paragraph "
.
The package also holds real48, a tool that shows, converts and writes the
6-byte base-2 real numbers that the programs compute with.")
endif()
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${programs_summary}
Six short exercises, each of which writes a few fixed lines of text (labels
in Indonesian) and ends: a purchase summary, a display of values, a sum
through a procedure and through a function, a program of jumps to labels and
a personal data sheet. A failed write ends a program with a one-line
run-time error report and the error code as its exit status.${programs_tool_paragraph}")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME runtime-programs-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The pkg-config files are read with pkgconf.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS pkgconf)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "run-time library of the six console programs (development files)
The static library runtime gives a console program its frame (start-up, the
end sequence, run-time errors with their report), two buffered standard text
channels, field writers for strings, Booleans, integers and reals, and a
6-byte base-2 real type with its arithmetic and decimal conversion. It uses
no heap and no exceptions, and its programs do not load the C++ library.
.
This package holds the headers, the static library, a CMake package with the
function runtime_add_program, and the pkg-config modules runtime and
runtime-program. It needs C++20.")

# After the staging install and before the packages are made: the static
# library loses its debug information and the manual pages are compressed,
# as Debian's own packaging does.
configure_file(${PROJECT_SOURCE_DIR}/packaging/prepare_staging.cmake.in
  ${doc_files}/prepare_staging.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${doc_files}/prepare_staging.cmake)
include(CPack)
