#!/bin/sh
# Runs a Qt test program (with its arguments) on the X11 platform, against a private X server
# (Xvfb) of its own, where windows are activated as on a desktop; exits 77 (skipped) only when
# Xvfb is not installed.
xvfb_run="$(cd "$(dirname "$0")/../../../.." && pwd)/scripts/xvfb-run.sh"  # a private X server that any number of tests start at once
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
export LUMORA_UI_TEST_PLATFORM=xcb
exec "$xvfb_run" -s "-screen 0 1280x800x24" "$@"
