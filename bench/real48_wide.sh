#!/usr/bin/env bash
# real48 load --jobs 1 of a layout the tool was not tuned for, beside the
# same layout with narrow exponents: a million 128-byte records of eighteen
# columns, four of them text in cp850 and six reals (bench/wide_records.py),
# whose reals take every exponent of their type in the one file (Real48's
# whole range, f64 from about 1e-300 to 1e300, f80 from about 1e-4800 to
# 1e4800) and those of the other benchmarks in the other. Each file is
# dumped once, then loaded in ROUNDS rounds (7 by default) that take the two
# in turn, each into a new file after a sync; each load must give its file
# back. Prints the medians and their ratio (goal: wide at most 1.10 of
# narrow), and the peak memory of each, the most of the rounds.
# Usage: bench/real48_wide.sh [build/default/bin] [ROUNDS] [N]
set -euo pipefail
bin=${1:-build/default/bin}
rounds=${2:-7}
count=${3:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
command -v python3 > /dev/null || { echo "python3 is missing: install the Debian package python3" >&2; exit 1; }
command -v cc > /dev/null || { echo "cc is missing: install the Debian package gcc" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 "$here/peak_memory.c" -o "$work/peak_memory"

layout=id:u32,name:string[23],city:string[15],note:chars[12],price:real48,cost:real48,rate:real48,ratio:f64
layout+=,scale:f64,level:f80,quantity:i16,ok:bool,code:chars[6],amount:i32,grade:char,count:u16,total:f32,spare:hex[8]
for spread in wide narrow; do
  python3 "$here/wide_records.py" "$work/$spread.dat" "$count" "$spread"
  "$bin/real48" dump "$work/$spread.dat" --layout "$layout" --encoding cp850 --quiet > "$work/$spread.csv"
done

declare -A times memory
for _ in $(seq "$rounds"); do
  for spread in wide narrow; do
    rm -f "$work/loaded.dat"
    sync
    start=$EPOCHREALTIME
    kib=$("$work/peak_memory" "$bin/real48" load "$work/$spread.csv" --layout "$layout" --encoding cp850 \
      -o "$work/loaded.dat" --jobs 1 | cut -d" " -f1)
    end=$EPOCHREALTIME
    cmp -s "$work/loaded.dat" "$work/$spread.dat" || { echo "load of the $spread rows did not give them back" >&2; exit 1; }
    times[$spread]+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') "
    [ "${memory[$spread]:-0}" -ge "$kib" ] || memory[$spread]=$kib
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wide=$(median <<< "${times[wide]}")
narrow=$(median <<< "${times[narrow]}")
awk -v n="$count" -v r="$rounds" -v w="$wide" -v a="$narrow" -v mw="${memory[wide]}" -v ma="${memory[narrow]}" 'BEGIN {
  printf "medians of %d rounds; %d records of 128 bytes, 18 columns, cp850: load --jobs 1 ", r, n
  printf "of the reals of every exponent %.3f s, of narrow exponents %.3f s; wide / narrow %.2f (goal: at most 1.10); ", w, a, w / a
  printf "peak memory %d KiB and %d KiB\n", mw, ma }'
