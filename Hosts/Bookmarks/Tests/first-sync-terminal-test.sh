#!/bin/sh
# The README's two-profile sync, run as a person runs it: standard error on a terminal (a
# pseudo-terminal that script(1) holds), standard output to a file. Every sync succeeds, so the
# terminal shows no "error:" line and hardly any line at all; what the log says goes elsewhere.
# Arguments: the README, the folder of the built programs, an empty working directory to make.
set -eu
readme=$1
bin=$2
work=$3
rm -rf "$work"
mkdir -p "$work/build/dev" "$work/home"
ln -s "$bin" "$work/build/dev/bin"
fail() { echo "$*"; exit 1; }
command -v script >/dev/null || fail "script(1) is missing"

# The marked block that ends with both profiles listing the same tree; its files in this
# test's folder and its server on a port of its own, so that runs side by side do not meet.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
awk -v mark='<!-- readme-test -->' '
    $0 == mark { marked = 1; next }
    marked && /^```/ { if (inside) { if (block ~ /two sync; two list/) { printf "%s", block; exit } inside = 0; marked = 0; block = "" } else inside = 1; next }
    inside { block = block $0 "\n" }
' "$readme" | sed -e "s#/tmp/#$work/#g" -e "s#8470#$port#g" >"$work/block.sh"
grep -q "one sync" "$work/block.sh" || fail "the README has no two-profile sync block"

# A short runtime folder: a socket's path holds at most 107 bytes.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/lumora-terminal.XXXXXX")
trap 'rm -rf "$runtime"' EXIT
# A server the block started is ended even when the block stops part-way.
printf '%s\n' "trap 'kill \$(jobs -p) 2>/dev/null || true' EXIT" ". '$work/block.sh'" >"$work/run.sh"
cd "$work"
status=0
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u LUMORA_IPC_DIR -u LUMORA_LOG_DEBUG \
    HOME="$work/home" XDG_RUNTIME_DIR="$runtime" \
    script -qec "bash -euo pipefail '$work/run.sh' >'$work/out'" /dev/null </dev/null >"$work/terminal" || status=$?
tr -d '\r' <"$work/terminal" >"$work/shown"
[ "$status" -eq 0 ] || { cat "$work/shown"; fail "the README's sync block failed ($status)"; }
grep -q "Plan" "$work/out" || fail "the profiles did not list the synced tree: $(cat "$work/out")"
if grep -q "error:" "$work/shown"; then
    grep "error:" "$work/shown" | head -5
    fail "the terminal shows errors of syncs that succeeded"
fi
lines=$(grep -c . "$work/shown" || true)
[ "$lines" -le 5 ] || { head -10 "$work/shown"; fail "the terminal shows $lines lines"; }
echo "the README's sync block shows the terminal $lines lines, none an error"
