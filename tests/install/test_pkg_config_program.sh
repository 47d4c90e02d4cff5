#!/usr/bin/env bash
# Programs built by hand through pkg-config's runtime-program module, with the
# build's own compiler (a cross compiler too) against the build's
# development files, run under the build's emulator where it has one: the
# example writes its lines, and a division by zero ends its program with the
# divide error's report and status, on every machine (on aarch64 through the
# divide trap that the module's flags carry).
# Usage: test_pkg_config_program.sh <build dir> <source dir> <C++ compiler> [emulator...]
set -euo pipefail
build=$1
source=$2
compiler=$3
shift 3
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v pkg-config > /dev/null || { echo "FAILED: no pkg-config: install the Debian package pkgconf"; exit 1; }
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() {  # name, expected status, expected output, program
  local name=$1 want_status=$2 want=$3 got status
  set +e
  got=$("${emulator[@]}" "$4"; status=$?; printf x; exit $status)
  status=$?
  set -e
  got=${got%x}
  if [ "$status" == "$want_status" ] && [[ $got == $want ]]; then echo "ok: $name"
  else fail "$name: status $status, output $(printf %q "$got")"; fi
}

cmake --install "$build" --prefix "$work/prefix" --component development > /dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
export PKG_CONFIG_PATH="$work/prefix/$libdir/pkgconfig"
build_program() {  # output, sources...
  local output=$1
  shift
  # shellcheck disable=SC2046 # the flags are words
  "$compiler" -std=c++20 -O2 $(pkg-config --cflags runtime-program) "$@" -o "$output" $(pkg-config --libs runtime-program)
}
build_program "$work/rectangle_area" "$source/examples/rectangle_area/main.cpp"
check "the example" 0 $'Panjang : 12\r\nLebar : 7\r\nLuas : 84.00\r\n' "$work/rectangle_area"
build_program "$work/divide_fault" "$source/tests/runtime/fixtures/divide_fault.cpp"
check "a division by zero" 200 $'before\r\nRuntime error 200 at [0-9A-F][0-9A-F][0-9A-F][0-9A-F]:[0-9A-F][0-9A-F][0-9A-F][0-9A-F].\r\n' \
  "$work/divide_fault"

if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ $failures -eq 0 ]
