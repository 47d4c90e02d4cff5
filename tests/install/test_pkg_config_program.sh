#!/usr/bin/env bash
# Programs built by hand through pkg-config's runtime-program module against
# the build's development files: with the build's own compiler (a cross
# compiler too), run under the build's emulator where it has one, and, in a
# native build, with the other compiler family as well, since one installed
# file serves both. The example writes its lines; a division by zero ends
# its program with the divide error's report and status, on every machine (on
# aarch64 through the divide trap that the module's flags carry); natively,
# each report (the division, the calls that end two subroutines at -O2, and
# the calls that end two like statements) maps to its own line.
# Usage: test_pkg_config_program.sh <build dir> <source dir> <C++ compiler> [other C++ compiler | -- emulator...]
set -euo pipefail
build=$1
source=$2
compilers=("$3")
shift 3
if [ $# -gt 0 ] && [ "$1" != -- ]; then
  compilers+=("$1")
  shift
fi
[ $# -eq 0 ] || shift
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missing=""
for tool in pkg-config:pkgconf addr2line:binutils strace:strace; do
  command -v "${tool%%:*}" > /dev/null || missing+=" ${tool#*:}"
done
for compiler in "${compilers[@]}"; do
  package=$(basename "$compiler")
  command -v "$compiler" > /dev/null || missing+=" ${package/clang++/clang}"
done
if [ -n "$missing" ]; then
  echo "FAILED: tools missing: install the Debian packages$missing"
  echo "0 passed, 1 failed"
  exit 1
fi
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
run() {  # program, [strace injection]: its output and, last, its status
  local status
  set +e
  if [ $# -gt 1 ]; then
    "${emulator[@]}" strace -o /dev/null -e trace=write -e "inject=write:$2" "$1"
  else
    "${emulator[@]}" "$1"
  fi
  status=$?
  set -e
  printf '%s' "$status"
}
check() {  # name, expected status, expected output (a pattern), program
  local name=$1 want_status=$2 want=$3 got status
  got=$(run "$4"; printf x)
  got=${got%x}
  status=${got##*[!0-9]}
  got=${got%"$status"}
  if [ "$status" == "$want_status" ] && [[ $got == $want ]]; then echo "ok: $name"
  else fail "$name: status $status, output $(printf %q "$got")"; fi
}
# The line a report names, file:line, the file as its name stands.
reported_line() {  # executable, output
  local location
  location=$(sed -n 's/^.*Runtime error [0-9]* at \([0-9A-F]\{4\}\):\([0-9A-F]\{4\}\)\.\r$/\1\2/p' <<< "$2")
  [ -n "$location" ] || { echo "no report"; return; }
  addr2line -s -e "$1" "0x$location" | sed 's/ (discriminator [0-9]*)//'
}
marked_line() {  # file, mark
  echo "$(basename "$1"):$(grep -n -- "$2" "$1" | cut -d: -f1)"
}
check_line() {  # name, expected status, program, source, mark, [strace injection]
  local name=$1 want_status=$2 program=$3 want output status line
  want=$(marked_line "$4" "$5")
  shift 5
  output=$(run "$program" "$@")
  status=${output##*[!0-9]}
  output=${output%"$status"}
  line=$(reported_line "$program" "$output")
  if [ "$status" == "$want_status" ] && [ "$line" == "$want" ]; then echo "ok: $name: $want_status at $line"
  else fail "$name: status $status, at $line, not $want_status at $want"; fi
}

cmake --install "$build" --prefix "$work/prefix" --component development > /dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
export PKG_CONFIG_PATH="$work/prefix/$libdir/pkgconfig"
tail_calls=$source/tests/install/tail_calls
fixtures=$source/tests/runtime/fixtures
fixture=$fixtures/divide_fault.cpp
for compiler in "${compilers[@]}"; do
  name=$(basename "$compiler")
  out=$work/$name
  mkdir "$out"
  build_program() {  # output, sources and options...
    local output=$1
    shift
    # shellcheck disable=SC2046 # the flags are words
    "$compiler" -std=c++20 -O2 -g $(pkg-config --cflags runtime-program) "$@" -o "$output" \
      $(pkg-config --libs runtime-program)
  }
  build_program "$out/rectangle_area" "$source/examples/rectangle_area/main.cpp"
  check "$name: the example" 0 $'Panjang : 12\r\nLebar : 7\r\nLuas : 84.00\r\n' "$out/rectangle_area"
  build_program "$out/divide_fault" "$fixture"
  check "$name: a division by zero" 200 \
    $'before\r\nRuntime error 200 at [0-9A-F][0-9A-F][0-9A-F][0-9A-F]:[0-9A-F][0-9A-F][0-9A-F][0-9A-F].\r\n' \
    "$out/divide_fault"
  # Constructors of the first priority a program may give, one in a static
  # library of the program's own, which the link takes after its files.
  case $name in *-g++) archiver=${compiler%g++}ar ;; *) archiver=ar ;; esac
  # shellcheck disable=SC2046 # the flags are words
  "$compiler" -std=c++20 -O2 $(pkg-config --cflags runtime-program) -c "$fixtures/early_constructors_library.cpp" \
    -o "$out/early_constructors_library.o"
  "$archiver" rcs "$out/libearly_constructors.a" "$out/early_constructors_library.o"
  build_program "$out/early_constructors" "$fixtures/early_constructors.cpp" "$fixtures/early_constructors_object.cpp" \
    "$out/libearly_constructors.a"
  check "$name: constructors of the first priority" 0 $'function\r\nobject\r\nlibrary\r\nmain\r\n' \
    "$out/early_constructors"
  [ ${#emulator[@]} -eq 0 ] || continue
  check_line "$name: a division by zero" 200 "$out/divide_fault" "$fixture" "the divide error"
  build_program "$out/square_overflow" "$tail_calls/square_overflow.cpp" "$tail_calls/subroutines.cpp"
  check_line "$name: return realMultiply(...)" 205 "$out/square_overflow" "$tail_calls/subroutines.cpp" "fails: 205"
  build_program "$out/numbered_lines" "$tail_calls/numbered_lines.cpp" "$tail_calls/subroutines.cpp"
  check_line "$name: checkIo() ending a procedure" 160 "$out/numbered_lines" "$tail_calls/subroutines.cpp" \
    "fails: 160" error=EIO:when=1
  for branch in first second; do
    build_program "$out/like_$branch" "$tail_calls/like_statements.cpp" -DSECOND=$([ $branch == first ] && echo 0 || echo 1)
    check_line "$name: two like statements, the $branch" 160 "$out/like_$branch" "$tail_calls/like_statements.cpp" \
      "fails: the $branch branch" error=EIO:when=1
  done
done

if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ $failures -eq 0 ]
