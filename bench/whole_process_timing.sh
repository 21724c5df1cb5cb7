# Timing whole processes for the bench scripts (sourced, not run): GNU time's wall time, processor
# time and peak memory of each run, medians, and the ratios of paired runs. Needs /usr/bin/time
# (Debian package: time), awk and, with CPUS set, taskset.
#
#   timed FILE COMMAND...    runs COMMAND (pinned to the taskset list CPUS when set), its output
#                            thrown away, and appends "WALL CPU PEAK-KB" to FILE
#   median FILE COLUMN       the median of that column of FILE
#   ratios FILE_A FILE_B COLUMN   the ratio A / B of that column, run by run, one a line

[ -x /usr/bin/time ] || { echo "no /usr/bin/time (Debian package: time)" >&2; exit 1; }
if [ -n "${CPUS:-}" ]; then
  command -v taskset >/dev/null || { echo "taskset is not on PATH" >&2; exit 1; }
fi

timed() {
  timed_file=$1
  shift
  if [ -n "${CPUS:-}" ]; then
    set -- taskset -c "$CPUS" "$@"
  fi
  timed_out=$(mktemp "${TMPDIR:-/tmp}/vq-timed-XXXXXX")
  /usr/bin/time -f '%e %U %S %M' -o "$timed_out" "$@" >/dev/null
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$timed_out" >>"$timed_file"
  rm -f "$timed_out"
}

median() {
  awk -v c="$2" '{ print $c }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratios() {
  paste -d ' ' "$1" "$2" | awk -v c="$3" '{ printf "%.3f\n", $c / $(c + 3) }'
}
