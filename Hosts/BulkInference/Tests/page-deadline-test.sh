#!/bin/sh
# A test page whose server accepts and never answers fails its subtest once the page's load
# deadline has passed (two seconds here), with a reason that names the page and the deadline;
# the run ends. Skipped (77) where no Chromium is installed.
# Usage: page-deadline-test.sh PROGRAM WORK-FOLDER
set -u
program=$1
work=$2
rm -rf "$work"
mkdir -p "$work/home" "$work/suite"
TMPDIR=$(mktemp -d /tmp/lumora-bi.XXXXXX)
server=
trap 'kill $server 2>/dev/null; rm -rf "$TMPDIR"' EXIT
export TMPDIR HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# Accepts every connection and says nothing.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True:
    held.append(s.accept()[0])
' "$work/port" &
server=$!
i=0
while [ ! -s "$work/port" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(cat "$work/port") || fail "the silent server did not start"
printf '{"type": "tabClusteringPageContextExtraction", "configuration": {"pages": ["http://127.0.0.1:%s/"]}}\n' "$port" > "$work/suite/stuck.json"
LUMORA_BULK_INFERENCE_PAGE_LOAD_SECONDS=2 timeout 60 "$program" run "$work/suite" --results "$work/results" > "$work/out" 2>&1
status=$?
[ "$status" = 77 ] && exit 77
cat "$work/out"
[ "$status" = 1 ] || fail "the run exited $status, not 1"
grep -q "did not load within 2 s" "$work/results/stuck_error.txt" || fail "no reason naming the deadline: $(cat "$work/results/stuck_error.txt" 2>&1)"
echo "PASS"
