#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for SECONDS seconds each (60 by
# default), JOBS at a time (4 by default), each from a copy of its seed corpus
# (<area>/Fuzz/corpus/<target>/) in a scratch folder, so the committed corpus is not grown.
# A target that crashes, leaks, runs out of memory or hangs on an input leaves that input
# (crash-*, leak-*, oom-*, timeout-*) and its log in the scratch folder; the script lists them
# and exits non-zero when any target failed.
#
#   scripts/fuzz.sh [SECONDS] [TARGET-PATTERN]
#
# TARGET-PATTERN (a grep -E pattern over the target names) runs only the matching targets.
# Environment: JOBS (parallel targets), FUZZ_SCRATCH (the scratch folder; a fresh temporary
# one by default, kept afterwards), FUZZ_BUILD_JOBS (build parallelism, 4 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
pattern=${2:-.}
jobs=${JOBS:-4}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS] [TARGET-PATTERN]" >&2; exit 2; }

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-4}"

# Every fuzz target is a source <area>/Fuzz/<target>.cpp with its corpus beside it.
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*/Fuzz/*.cpp' | sort)
scratch=${FUZZ_SCRATCH:-$(mktemp -d "${TMPDIR:-/tmp}/lumora-fuzz.XXXXXX")}
mkdir -p "$scratch"
echo "Fuzzing for ${seconds}s per target, $jobs at a time; inputs and logs in $scratch"

# The leak checker of clang 14's runtime misreads the dynamic thread-local blocks of libraries
# loaded at run time on this glibc (see scripts/test.sh).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_sigill=1:intercept_tls_get_addr=0"

run_one() {
  local source=$1 seconds=$2 scratch=$3
  local target folder
  target=$(basename "$source" .cpp)
  folder=$(dirname "$source")
  local program=build/fuzz/bin/$target
  local work=$scratch/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  [ -d "$folder/corpus/$target" ] && cp -R "$folder/corpus/$target/." "$work/corpus/"
  if [ ! -x "$program" ]; then
    echo "MISSING $target: $program was not built" >"$work/result"
    return
  fi
  # -max_total_time bounds the run; -timeout marks one input that takes over 10 s as a hang.
  if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1; then
    echo "ok      $target ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' || echo '?') runs)" >"$work/result"
  else
    echo "FAILED  $target: $(ls "$work/artifacts" | tr '\n' ' ')(log: $work/log)" >"$work/result"
  fi
}
export -f run_one

selected=()
for s in "${sources[@]}"; do
  if basename "$s" .cpp | grep -Eq -- "$pattern"; then selected+=("$s"); fi
done
[ ${#selected[@]} -gt 0 ] || { echo "No fuzz target matches $pattern" >&2; exit 2; }
printf '%s\n' "${selected[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2" "$3"' _ {} "$seconds" "$scratch"

failed=0
for result in "$scratch"/*/result; do
  [ -e "$result" ] || continue
  cat "$result"
  grep -q '^ok' "$result" || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "Some targets failed: the inputs that made them fail are in $scratch/<target>/artifacts" >&2
  exit 1
fi
