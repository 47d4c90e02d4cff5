# What the real48 benchmarks that run in rounds share, sourced once $work
# is their folder: measure, which times one run of a command, and median,
# the median of a name's times.
declare -A times
measure() {  # name command...: one run, its standard output into $work/out, its time added to the name's list
  local name=$1
  shift
  # Every command writes a new file, with no other's writes still waiting
  # for the disk: none pays for truncating or writing back the gigabytes
  # that the one before it left.
  rm -f "$work/out"
  sync
  local start=$EPOCHREALTIME
  "$@" > "$work/out"
  local end=$EPOCHREALTIME
  times[$name]+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') "
}
median() { tr ' ' '\n' <<< "${times[$1]}" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
