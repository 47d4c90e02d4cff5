#!/usr/bin/env bash
# What a user who ports a program does: install the library, build the
# example against the installed package (CMake, then pkg-config), run it;
# and the Debian package unpacked into a scratch root.
# Usage: test_install.sh <build dir> <source dir>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected=$'Panjang : 12\r\nLebar : 7\r\nLuas : 84.00\r\n'
failures=0
check() {  # name, expected output, command...
  local name=$1 want=$2 got
  shift 2
  got=$("$@"; printf x)  # the x keeps the last line end
  got=${got%x}
  if [ "$got" == "$want" ]; then echo "ok: $name"; else echo "FAILED: $name: got $(printf %q "$got")"; failures=$((failures + 1)); fi
}

cmake --install "$build" --prefix "$work/prefix" > /dev/null
for file in bin/personal_data bin/purchase_summary bin/real48 share/man/man1/real48.1 lib/libruntime.a include/runtime/frame.h include/runtime/real48.h \
            lib/cmake/runtime/runtimeConfig.cmake lib/pkgconfig/runtime.pc; do
  [ -e "$work/prefix/$file" ] || { echo "FAILED: $file not installed"; failures=$((failures + 1)); }
done

# The internals stay out: programs reach only the public headers, and each
# of those builds on its own.
for file in include/runtime/platform.h include/runtime/internal; do
  [ ! -e "$work/prefix/$file" ] || { echo "FAILED: $file installed"; failures=$((failures + 1)); }
done
for header in "$work"/prefix/include/runtime/*.h; do
  echo "#include <runtime/$(basename "$header")>" | g++ -std=c++20 -fsyntax-only -I"$work/prefix/include" -x c++ - \
    || { echo "FAILED: $header does not build on its own"; failures=$((failures + 1)); }
done

cmake -S "$source/examples/rectangle_area" -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" > /dev/null
cmake --build "$work/example" > /dev/null
check "example through find_package" "$expected" "$work/example/rectangle_area"
if grep -q libstdc++ <<< "$(ldd "$work/example/rectangle_area")"; then
  echo "FAILED: the example loads libstdc++"; failures=$((failures + 1))
fi

PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" g++ -fno-exceptions -fno-rtti \
  $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags runtime) \
  "$source/examples/rectangle_area/main.cpp" -o "$work/by_pkg_config" \
  $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --libs runtime)
check "example through pkg-config" "$expected" "$work/by_pkg_config"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" > /dev/null)
deb=$(ls "$work"/package/*.deb)
info=$(dpkg-deb --info "$deb")  # read whole: grep -q would close the pipe under it
grep -q "Package: runtime-programs" <<< "$info" || { echo "FAILED: package name"; failures=$((failures + 1)); }
dpkg -x "$deb" "$work/root"
check "program from the unpacked package" $'4 + 5 = 9\r\n' "$work/root/usr/bin/sum_function"

if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ $failures -eq 0 ]
