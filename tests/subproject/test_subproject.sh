#!/usr/bin/env bash
# The run time as a subproject of tests/subproject, through add_subdirectory
# and through FetchContent: the parent's program runs, and the parent's build
# has no tests, no package configuration and no install rules of the run time.
# Usage: test_subproject.sh <source dir> <C++ compiler>
set -euo pipefail
source=$1
compiler=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected=$'Panjang : 12\r\nLebar : 7\r\nLuas : 84.00\r\n'
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
for use in add_subdirectory FetchContent; do
  build=$work/$use
  cmake -S "$source/tests/subproject" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
    -DRUNTIME_SOURCE_DIR="$source" -DRUNTIME_USE=$use -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "$use: configure"; continue; }
  cmake --build "$build" > "$work/build.log" 2>&1 || { cat "$work/build.log"; fail "$use: build"; continue; }
  # The run time's warnings are its own targets', not the parent's program's.
  program_command=$(grep '"command".*examples/rectangle_area/main.cpp' "$build/compile_commands.json")
  runtime_command=$(grep '"command".*runtime/frame.cpp' "$build/compile_commands.json")
  [[ $program_command != *-Wconversion* ]] || fail "$use: the run time's warnings reach the parent's program"
  [[ $runtime_command == *-Wconversion* ]] || fail "$use: the run time is built without its warnings"
  got=$("$build/rectangle_area"; printf x)
  [ "${got%x}" == "$expected" ] && echo "ok: $use: the parent's program" || fail "$use: the program wrote $(printf %q "${got%x}")"
  [ ! -e "$build/CPackConfig.cmake" ] || fail "$use: a CPack configuration in the parent's build"
  [ -z "$(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#.*/&/p')" ] || fail "$use: tests in the parent's build"
  cmake --install "$build" --prefix "$work/$use-install" > /dev/null
  [ ! -e "$work/$use-install" ] || fail "$use: the parent's install holds $(cd "$work/$use-install" && find . -type f)"
done
if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ $failures -eq 0 ]
