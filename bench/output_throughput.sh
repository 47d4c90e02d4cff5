#!/usr/bin/env bash
# Output at the system-call floor. output_stream writes through StandardOutput
# in lines of 60 to 100 characters:
#  - to a regular file (blocks of 128), against a C loop that only writes
#    128-byte blocks;
#  - to /dev/null (one write per line), against a C loop making one write(2)
#    per line of the same lengths.
# Usage: bench/output_throughput.sh [build/default/bin]
set -euo pipefail
bin=${1:-build/default/bin}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 "$here/line_writes.c" -o "$work/line_writes"
cc -O2 "$here/block_writes.c" -o "$work/block_writes"

seconds() {  # the best of three runs of a command, in seconds
  local best=""
  for _ in 1 2 3; do
    local start=$EPOCHREALTIME
    "$@"
    local end=$EPOCHREALTIME
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
  done
  echo "$best"
}

echo "size  file: ours MiB/s  C MiB/s  ratio   /dev/null: ours ns/line  C ns/line  ratio"
for mib in 1 4 16 64; do
  ours_file=$(seconds sh -c "'$bin/output_stream' $mib > '$work/out'")
  c_file=$(seconds sh -c "'$work/block_writes' $mib > '$work/blocks'")
  ours_null=$(seconds sh -c "'$bin/output_stream' $mib > /dev/null")
  c_null=$(seconds sh -c "'$work/line_writes' $mib > /dev/null")
  lines=$(( (mib << 20) / 80 ))  # the lines average 80 characters with their CR LF
  awk -v m="$mib" -v of="$ours_file" -v cf="$c_file" -v on="$ours_null" -v cn="$c_null" -v l="$lines" 'BEGIN {
    printf "%3d MiB   %8.0f  %7.0f  %5.2f   %22.1f  %9.1f  %5.2f\n",
      m, m / of, m / cf, (m / of) / (m / cf), on * 1e9 / l, cn * 1e9 / l, on / cn }'
done
