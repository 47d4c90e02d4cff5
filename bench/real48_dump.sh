#!/usr/bin/env bash
# real48 dump of a file of N random 6-byte records (20 million by default,
# 120 MB): the time and peak memory of the shortest decimals, the time of
# --exact on its first million records, and the shortest-decimal conversion
# alone (with std::to_chars of the equal doubles as its anchor, same run).
# Given an earlier build of the tool as OLD, its --exact time on the same
# million records is measured beside it.
# Usage: bench/real48_dump.sh [build/default/bin] [N] [OLD]
set -euo pipefail
bin=${1:-build/default/bin}
count=${2:-20000000}
old=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 "$here/peak_memory.c" -o "$work/peak_memory"
head -c $((count * 6)) /dev/urandom > "$work/records.dat"
head -c 6000000 "$work/records.dat" > "$work/million.dat"

seconds() {  # the best of three runs of a command, output to /dev/null, in seconds
  local best=""
  for _ in 1 2 3; do
    local start=$EPOCHREALTIME
    "$@" > /dev/null
    local end=$EPOCHREALTIME
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
  done
  echo "$best"
}

dump=(dump "$work/records.dat" --record-size 6 --field 0:value --quiet)
shortest=$(seconds "$bin/real48" "${dump[@]}")
peak=$("$work/peak_memory" "$bin/real48" "${dump[@]}")
rows=$("$bin/real48" "${dump[@]}" | wc -l)
awk -v n="$count" -v t="$shortest" -v p="$peak" -v r="$rows" 'BEGIN {
  printf "dump, shortest decimals: %d records (%d lines) in %.2f s, %.2f million/s; peak memory %d KiB (goal: 10 s, 16384 KiB)\n",
    n, r, t, n / t / 1e6, p }'
exact=$(seconds "$bin/real48" dump "$work/million.dat" --record-size 6 --field 0 --exact --quiet)
echo "dump --exact: 1000000 records in $exact s"
if [ -n "$old" ]; then
  before=$(seconds "$old" dump "$work/million.dat" --record-size 6 --field 0 --exact)
  echo "dump --exact, earlier build $old: 1000000 records in $before s"
fi
if [ -x "$bin/real48_shortest_benchmark" ]; then
  "$bin/real48_shortest_benchmark" --benchmark_filter='shortestDecimal$|doubleToCharsShortest' 2>/dev/null |
    awk '/^(shortestDecimal|doubleToChars)/ { print "conversion alone: " $1 " " $2 " " $3 " per value, " $NF }'
fi
