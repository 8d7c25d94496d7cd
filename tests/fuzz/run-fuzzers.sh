#!/bin/sh
# Runs every fuzz target of a fuzz build for a fixed time each, starting from
# the committed seeds. New inputs collect in BUILD/tests/fuzz/work/<target>
# (kept between runs, so each run goes on from the last); a crashing input is
# written to BUILD/tests/fuzz/crashes/ and makes the script fail.
#   tests/fuzz/run-fuzzers.sh BUILD_FOLDER SECONDS_PER_TARGET
build=${1:?usage: run-fuzzers.sh BUILD_FOLDER SECONDS}
seconds=${2:?usage: run-fuzzers.sh BUILD_FOLDER SECONDS}
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
status=0
for fuzzer in "$build"/tests/fuzz/fuzz_*; do
  name=$(basename "$fuzzer")
  [ -x "$fuzzer" ] && [ -d "$seeds/$name" ] || continue
  work="$build/tests/fuzz/work/$name"
  crashes="$build/tests/fuzz/crashes"
  mkdir -p "$work" "$crashes"
  echo "== $name ($seconds s)"
  # -malloc_limit_mb: no input this small may justify a bigger allocation.
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1536 \
         -malloc_limit_mb=300 -print_final_stats=1 -artifact_prefix="$crashes/$name-" \
         "$work" "$seeds/$name" > "$build/tests/fuzz/$name.log" 2>&1; then
    tail -n 40 "$build/tests/fuzz/$name.log"
    echo "$name: FAILED (input in $crashes)"
    status=1
  else
    grep -E "^stat::number_of_executed_units" "$build/tests/fuzz/$name.log" | sed "s/^/  /"
  fi
done
exit $status
