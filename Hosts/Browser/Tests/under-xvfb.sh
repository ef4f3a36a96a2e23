#!/bin/sh
# Runs a test program that opens windows on a private X server (Xvfb) of its own; exits 77
# (skipped) when Xvfb or Chromium is not installed, or when the program skipped every test.
xvfb_run="$(cd "$(dirname "$0")/../../.." && pwd)/scripts/xvfb-run.sh"  # a private X server that any number of tests start at once
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
command -v "${LUMORA_CHROMIUM:-chromium}" >/dev/null 2>&1 || { echo "Chromium is not installed: skipped"; exit 77; }
export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/lsan-suppressions.txt"
out=$("$xvfb_run" -s "-screen 0 1600x1000x24" "$@" 2>&1)
status=$?
echo "$out"
[ "$status" -eq 0 ] && echo "$out" | grep -q '^\[  SKIPPED \]' && ! echo "$out" | grep -q '^\[  PASSED  \] [1-9]' && exit 77
exit "$status"
