#!/usr/bin/env bash
# What a user or a distribution does with the project: install it whole and
# by component, build programs against the installed package (CMake with
# runtime_add_program and runtime::program in a project of C++ alone, an
# ordinary C++ program on runtime::runtime, pkg-config in a multiarch
# layout), check that errors raised at the end of a subroutine name their own
# line at -O2, and make and inspect the Debian packages. Installs nothing: a
# tool that is missing fails the test, naming its Debian package.
# Usage: test_install.sh <build dir> <source dir>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missing=""
for tool in lintian:lintian clang++:clang dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev strace:strace pkg-config:pkgconf \
            readelf:binutils addr2line:binutils cpack:cmake ninja:ninja-build; do
  command -v "${tool%%:*}" > /dev/null || missing+=" ${tool#*:}"
done
if [ -n "$missing" ]; then
  echo "FAILED: tools missing: install the Debian packages$missing (scripts/install-test-dependencies --for matrix)"
  echo "0 passed, 1 failed"
  exit 1
fi
expected=$'Panjang : 12\r\nLebar : 7\r\nLuas : 84.00\r\n'
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() {  # name, expected output, command...
  local name=$1 want=$2 got
  shift 2
  got=$("$@"; printf x)  # the x keeps the last line end
  got=${got%x}
  if [ "$got" == "$want" ]; then echo "ok: $name"; else fail "$name: got $(printf %q "$got")"; fi
}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
no_cpp_library() {  # name, executable
  if grep -q libstdc++ <<< "$(ldd "$2" 2>&1)"; then fail "$1 loads libstdc++"; else echo "ok: $1 without libstdc++"; fi
}
libdir=$(cache CMAKE_INSTALL_LIBDIR)

# The whole install, then each component alone.
cmake --install "$build" --prefix "$work/prefix" > /dev/null
tool_files=""
[ "$(cache RUNTIME_BUILD_TOOLS)" == ON ] && tool_files="bin/real48 share/man/man1/real48.1"
for file in bin/personal_data bin/purchase_summary $tool_files "$libdir/libruntime.a" include/runtime/frame.h \
            include/runtime/real48.h "$libdir/cmake/runtime/runtimeConfig.cmake" \
            "$libdir/cmake/runtime/RuntimeProgram.cmake" "$libdir/pkgconfig/runtime.pc" "$libdir/pkgconfig/runtime-program.pc"; do
  [ -e "$work/prefix/$file" ] || fail "$file not installed"
done
cmake --install "$build" --prefix "$work/development" --component development > /dev/null
cmake --install "$build" --prefix "$work/programs" --component programs > /dev/null
[ -e "$work/development/$libdir/libruntime.a" ] && [ -e "$work/development/include/runtime/frame.h" ] &&
  [ ! -e "$work/development/bin" ] || fail "component development: $(cd "$work/development" && find . -type f)"
[ -e "$work/programs/bin/sum_function" ] && [ ! -e "$work/programs/include" ] &&
  [ ! -e "$work/programs/$libdir/libruntime.a" ] || fail "component programs: $(cd "$work/programs" && find . -type f)"

# The internals stay out: programs reach only the public headers, and each
# of those builds on its own.
for file in include/runtime/platform.h include/runtime/internal; do
  [ ! -e "$work/prefix/$file" ] || fail "$file installed"
done
for header in "$work"/prefix/include/runtime/*.h; do
  echo "#include <runtime/$(basename "$header")>" | g++ -std=c++20 -fsyntax-only -I"$work/prefix/include" -x c++ - \
    || fail "$header does not build on its own"
done

# The example, made with runtime_add_program.
cmake -S "$source/examples/rectangle_area" -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" > /dev/null
cmake --build "$work/example" > /dev/null
check "example through find_package and runtime_add_program" "$expected" "$work/example/rectangle_area"
no_cpp_library "the example" "$work/example/rectangle_area"

# The kind of program a build makes: the ELF type, the interpreter, the
# libraries it loads.
kind() {
  readelf -hlWd "$1" | sed -n 's/^ *Type: *//p; s/.*Requesting program interpreter: \(.*\)\]/\1/p; s/.*Shared library: \[\(.*\)\]/\1/p'
}
example_kind=$(kind "$work/example/rectangle_area")

# A project that enables C++ alone: runtime_add_program, a plain link of
# runtime::program (no flags of its own: the target brings them), and an
# ordinary C++ program with exceptions and type information on runtime::runtime.
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DPROGRAM_SOURCE="$source/examples/rectangle_area/main.cpp" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >> "$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; echo "FAILED: the C++-only project does not build"; echo "0 passed, 1 failed"; exit 1; }
for program in by_function by_target; do
  check "a C++-only project: $program" "$expected" "$work/consumer/$program"
  no_cpp_library "a C++-only project: $program" "$work/consumer/$program"
  [ "$(kind "$work/consumer/$program")" == "$example_kind" ] ||
    fail "$program is not made as the example is: $(kind "$work/consumer/$program")"
done
commands=$(grep '"command"' "$work/consumer/compile_commands.json")
for option in -fno-exceptions -fno-rtti -fno-optimize-sibling-calls; do
  grep -- "by_target" <<< "$commands" | grep -q -- "$option" || fail "runtime::program does not bring $option"
  ! grep -- "ordinary\.cpp" <<< "$commands" | grep -q -- "$option" || fail "runtime::runtime brings $option"
done
check "an ordinary C++ program on runtime::runtime" $'42E1 square\n' "$work/consumer/ordinary"
# A project without C++ is told so.
mkdir "$work/c-only"
cat > "$work/c-only/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(c_only LANGUAGES C)
include("$work/prefix/$libdir/cmake/runtime/RuntimeProgram.cmake")
runtime_add_program(area "$source/examples/rectangle_area/main.cpp")
EOF
if cmake -S "$work/c-only" -B "$work/c-only/build" -G Ninja > "$work/c-only.log" 2>&1; then
  fail "runtime_add_program in a project without C++ configures"
elif grep -q "enable CXX" "$work/c-only.log"; then
  echo "ok: a project without C++ is told to enable it"
else
  fail "runtime_add_program without C++: $(cat "$work/c-only.log")"
fi

# pkg-config in Debian's multiarch layout: the library alone, configured as a
# distribution would (in this build's link mode), and the prefix found from
# the file's own place.
multiarch=lib/$(gcc -print-multiarch)
cmake -S "$source" -B "$work/multiarch-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)" -DCMAKE_C_COMPILER="$(cache CMAKE_C_COMPILER)" \
  -DRUNTIME_LINK_MODE="$(cache RUNTIME_LINK_MODE)" -DRUNTIME_LINUX_SYSCALLS="$(cache RUNTIME_LINUX_SYSCALLS)" \
  -DCMAKE_INSTALL_LIBDIR="$multiarch" -DRUNTIME_BUILD_TESTS=OFF -DRUNTIME_BUILD_BENCHMARKS=OFF \
  -DRUNTIME_BUILD_TOOLS=OFF > /dev/null
cmake --build "$work/multiarch-build" > /dev/null
cmake --install "$work/multiarch-build" --prefix "$work/multiarch" --component development > /dev/null
export PKG_CONFIG_PATH="$work/multiarch/$multiarch/pkgconfig"
[ "$(realpath "$(pkg-config --variable=prefix runtime)")" == "$(realpath "$work/multiarch")" ] ||
  fail "pkg-config prefix $(pkg-config --variable=prefix runtime) in $multiarch"
for module in runtime runtime-program; do
  ! grep -q -- "-std=" <<< "$(pkg-config --cflags $module)" || fail "pkg-config forces a standard: $(pkg-config --cflags $module)"
done
! grep -q -- "-fno-exceptions" <<< "$(pkg-config --cflags runtime)" || fail "pkg-config runtime turns exceptions off"
# shellcheck disable=SC2046 # the flags are words
g++ -std=c++23 $(pkg-config --cflags runtime-program) "$source/examples/rectangle_area/main.cpp" -o "$work/by_pkg_config" \
  $(pkg-config --libs runtime-program)
check "example through pkg-config, $multiarch, -std=c++23" "$expected" "$work/by_pkg_config"
no_cpp_library "the example through pkg-config" "$work/by_pkg_config"
[ "$(kind "$work/by_pkg_config")" == "$example_kind" ] ||
  fail "pkg-config makes another kind of program: $(kind "$work/by_pkg_config")"
# shellcheck disable=SC2046 # the flags are words
g++ -std=c++20 $(pkg-config --cflags runtime) "$source/tests/install/consumer/ordinary.cpp" -o "$work/ordinary_by_pkg_config" \
  $(pkg-config --libs runtime)
check "an ordinary C++ program through pkg-config runtime" $'42E1 square\n' "$work/ordinary_by_pkg_config"
unset PKG_CONFIG_PATH
cmake -S "$source/examples/rectangle_area" -B "$work/multiarch-example" -G Ninja \
  -DCMAKE_PREFIX_PATH="$work/multiarch" > /dev/null
cmake --build "$work/multiarch-example" > /dev/null
check "example through find_package, $multiarch" "$expected" "$work/multiarch-example/rectangle_area"

# A failing call at the end of a subroutine, at -O2 with both compilers: the
# report maps to the line of that call (marked "fails: CODE" in the source).
reported_line() {  # executable, report
  local location
  location=$(sed -n 's/^Runtime error [0-9]* at \([0-9A-F]\{4\}\):\([0-9A-F]\{4\}\)\.\r$/\1\2/p' <<< "$2")
  [ -n "$location" ] || { echo "no report"; return; }
  # The path from the source tree's top: a build with the tree mapped to "."
  # (-ffile-prefix-map, as Debian's flags do) names the file relative to it.
  addr2line -e "$1" "0x$location" | sed 's/ (discriminator [0-9]*)//; s|^.*/\(tests/install/tail_calls/\)|\1|'
}
marked_line() {  # code, [file]
  local file=tests/install/tail_calls/${2:-subroutines.cpp}
  echo "$file:$(grep -n "fails: $1" "$source/$file" | cut -d: -f1)"
}
for compiler in g++ clang++; do
  programs=$work/tail_calls-$compiler
  cmake -S "$source/tests/install/tail_calls" -B "$programs" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_PREFIX_PATH="$work/prefix" > /dev/null
  cmake --build "$programs" > /dev/null
  set +e
  report=$("$programs/square_overflow" | tail -n 1); status=${PIPESTATUS[0]}
  set -e
  line=$(reported_line "$programs/square_overflow" "$report")
  [ "$status" == 205 ] && [ "$line" == "$(marked_line 205)" ] && echo "ok: $compiler: return realMultiply(...) reports its own line" ||
    fail "$compiler: return realMultiply(...): status $status, report $(printf %q "$report") at $line"
  set +e
  strace -o /dev/null -e trace=write -e inject=write:error=EIO:when=1 "$programs/numbered_lines" > "$work/lines.txt"
  status=$?
  set -e
  report=$(tail -n 1 "$work/lines.txt")
  line=$(reported_line "$programs/numbered_lines" "$report")
  [ "$status" == 160 ] && [ "$line" == "$(marked_line 160)" ] && echo "ok: $compiler: a procedure ending in checkIo() reports its own line" ||
    fail "$compiler: checkIo() at the end of a procedure: status $status, report $(printf %q "$report") at $line"
  for branch in first second; do
    set +e
    report=$(strace -o /dev/null -e trace=write -e inject=write:error=EIO:when=1 "$programs/like_$branch" | tail -n 1)
    status=${PIPESTATUS[0]}
    set -e
    report=Runtime${report#*Runtime}
    line=$(reported_line "$programs/like_$branch" "$report")
    [ "$status" == 160 ] && [ "$line" == "$(marked_line "the $branch branch" like_statements.cpp)" ] &&
      echo "ok: $compiler: two like statements, the $branch reports its own line" ||
      fail "$compiler: two like statements, the $branch: status $status, report $(printf %q "$report") at $line"
  done
done

# GMP missing (pkg-config finds no gmpxx), or pkg-config itself: the build
# that would make the tool stops at once, naming the packages and the option
# that leaves the tool out.
mkdir -p "$work/nothing"
for missing in GMP pkg-config; do
  environment=() options=()
  if [ $missing == GMP ]; then environment=(PKG_CONFIG_LIBDIR="$work/nothing")
  else options=(-DPKG_CONFIG_EXECUTABLE="$work/nothing/pkg-config"); fi
  if env "${environment[@]}" cmake -S "$source" -B "$work/no-$missing" -G Ninja "${options[@]}" \
       -DRUNTIME_BUILD_TESTS=OFF -DRUNTIME_BUILD_BENCHMARKS=OFF > "$work/no-$missing.log" 2>&1; then
    fail "a build without $missing configures with the tool on"
  elif grep -q "libgmp-dev" "$work/no-$missing.log" && grep -q "pkgconf" "$work/no-$missing.log" &&
       grep -q "RUNTIME_BUILD_TOOLS=OFF" "$work/no-$missing.log"; then
    echo "ok: without $missing the configuration fails, naming libgmp-dev, pkgconf and RUNTIME_BUILD_TOOLS"
  else
    fail "a build without $missing: $(cat "$work/no-$missing.log")"
  fi
done

# The Debian packages.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log") ||
  { cat "$work/cpack.log"; fail "cpack"; }
version=$(cache CMAKE_PROJECT_VERSION)
architecture=$(dpkg --print-architecture)
programs_deb=$work/package/runtime-programs_${version}_$architecture.deb
dev_deb=$work/package/runtime-programs-dev_${version}_$architecture.deb
dbgsym=$work/package/runtime-programs-dbgsym_${version}_$architecture.ddeb
for deb in "$programs_deb" "$dev_deb" "$dbgsym"; do [ -e "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/package")"; done
dpkg -x "$programs_deb" "$work/root"
check "program from the unpacked package" $'4 + 5 = 9\r\n' "$work/root/usr/bin/sum_function"
contents() { dpkg-deb --contents "$1" | awk '{print $6}'; }
programs_files=$(contents "$programs_deb")
dev_files=$(contents "$dev_deb")
grep -q "^./usr/bin/personal_data$" <<< "$programs_files" && ! grep -q "^./usr/include/" <<< "$programs_files" ||
  fail "runtime-programs holds: $programs_files"
for file in "./usr/include/runtime/frame.h" "./usr/$libdir/libruntime.a" "./usr/$libdir/cmake/runtime/runtimeConfig.cmake" \
            "./usr/$libdir/pkgconfig/runtime.pc" "./usr/share/doc/runtime-programs-dev/copyright"; do
  grep -qxF "$file" <<< "$dev_files" || fail "runtime-programs-dev lacks $file"
done
! grep -q "^./usr/bin/" <<< "$dev_files" || fail "runtime-programs-dev holds programs"
grep -q "pkgconf" <<< "$(dpkg-deb --field "$dev_deb" Depends)" ||
  fail "runtime-programs-dev does not depend on pkgconf: $(dpkg-deb --field "$dev_deb" Depends)"
# The programs package holds the tool exactly when its description says so:
# this build's package, and the multiarch build's, made without the tool.
(cd "$work" && cpack --config "$work/multiarch-build/CPackConfig.cmake" -B "$work/package-no-tool" > "$work/cpack-no-tool.log") ||
  { cat "$work/cpack-no-tool.log"; fail "cpack without the tool"; }
for deb in "$programs_deb" "$work/package-no-tool/runtime-programs_${version}_$architecture.deb"; do
  files=$(contents "$deb")
  description=$(dpkg-deb --field "$deb" Description)
  if grep -qx "./usr/bin/real48" <<< "$files" && grep -qx "./usr/share/man/man1/real48.1.gz" <<< "$files"; then
    holds=yes
  elif ! grep -q "real48" <<< "$files"; then
    holds=no
  else
    holds=part
  fi
  says=no
  ! grep -q "real48" <<< "$description" || says=yes
  [ "$holds" == "$says" ] && echo "ok: $(basename "$deb"): holds the tool: $holds, says so: $says" ||
    fail "$(basename "$deb"): holds the tool: $holds, its description names it: $says"
done
grep -q "^./usr/lib/debug/.build-id/.*\.debug$" <<< "$(contents "$dbgsym")" || fail "no debug files in the dbgsym package"
for executable in "$work"/root/usr/bin/*; do
  if readelf -SW "$executable" | grep -q "\.debug_\|\.symtab"; then fail "$(basename "$executable") is not stripped"; fi
done
dpkg -x "$dev_deb" "$work/dev-root"
if readelf -SW "$work/dev-root/usr/$libdir/libruntime.a" | grep -q "\.debug_"; then fail "libruntime.a keeps debug information"; fi
# Dependencies come from the libraries the binaries load.
depends=$(dpkg-deb --field "$programs_deb" Depends)
needed=$(for executable in "$work"/root/usr/bin/*; do readelf -d "$executable"; done | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | sort -u)
grep -q "libc6" <<< "$depends" || fail "Depends without libc6: $depends"
if grep -q "libgmpxx4ldbl" <<< "$depends" && ! grep -q "libgmpxx" <<< "$needed"; then fail "Depends names libgmpxx4ldbl: $depends"; fi
if grep -q "libstdc++6" <<< "$depends" && ! grep -q "libstdc++" <<< "$needed"; then fail "Depends names libstdc++6: $depends"; fi
[ -n "$(dpkg-deb --field "$programs_deb" Description | sed -n 2p)" ] || fail "no extended description"
grep -q "^Maintainer: [A-Za-z].* <.*@.*>$" <<< "$(dpkg-deb --field "$programs_deb" Maintainer | sed 's/^/Maintainer: /')" ||
  fail "maintainer without a name"
# lintian: no errors; the warnings that remain are those docs/packaging.md lists.
lintian --no-tag-display-limit "$programs_deb" "$dev_deb" > "$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
! grep -q "^E: " "$work/lintian.txt" || fail "lintian reports errors"
warnings=$(sed -n 's/^W: [^:]*: \([a-z0-9-]*\).*/\1/p' "$work/lintian.txt" | sort -u)
for warning in $warnings; do
  grep -q "^| \`$warning\`" "$source/docs/packaging.md" || fail "lintian warning $warning is not listed in docs/packaging.md"
done

if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ $failures -eq 0 ]
