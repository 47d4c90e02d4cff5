#!/usr/bin/env bash
# The project's own options leave a user's choices alone: a build whose
# flags choose a fortify level and a -g level compiles every file with
# exactly those, and a build whose flags choose none gets the project's
# (level 2, line tables). Configures only.
# Usage: test_user_flags.sh <source dir> <C++ compiler>
set -euo pipefail
source=$1
compiler=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
configure() {  # directory, flags
  CFLAGS=$2 CXXFLAGS=$2 cmake -S "$source" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" \
    -DRUNTIME_BUILD_TESTS=OFF -DRUNTIME_BUILD_BENCHMARKS=OFF -DRUNTIME_BUILD_TOOLS=OFF > "$1.log" 2>&1 ||
    { cat "$1.log"; fail "configure with '$2'"; }
}
# Every compile command's fortify and -g options, sorted, one line per
# file; then the number of files.
options() {
  python3 - "$1/compile_commands.json" <<'PYEOF'
import json, re, sys
entries = json.load(open(sys.argv[1]))
for entry in entries:
    command = entry.get("command", " ".join(entry.get("arguments", [])))
    print(" ".join(sorted(re.findall(r"(?<!\S)(-[DU]_FORTIFY_SOURCE\S*|-g\S*)", command))))
PYEOF
}

configure "$work/chosen" "-D_FORTIFY_SOURCE=3 -g"
chosen=$(options "$work/chosen" | sort | uniq -c)
[ "$(options "$work/chosen" | sort -u)" == "-D_FORTIFY_SOURCE=3 -g" ] && echo "ok: the user's level 3 and -g stand: $chosen" ||
  fail "a user's -D_FORTIFY_SOURCE=3 -g became: $chosen"

configure "$work/unchosen" ""
unchosen=$(options "$work/unchosen" | sort | uniq -c)
[ "$(options "$work/unchosen" | sort -u)" == "-D_FORTIFY_SOURCE=2 -g1" ] && echo "ok: no choice: level 2 and line tables: $unchosen" ||
  fail "without a choice: $unchosen"

if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ $failures -eq 0 ]
