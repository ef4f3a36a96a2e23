#!/bin/sh
# A program that holds saved passwords runs not dumpable: no core file of it holds them, and no
# other process of the same user reads its memory. The kernel then gives the process's /proc
# files to root; a dumpable process's are its user's. As root (where both are root's) the
# program runs as the unprivileged user nobody.
# Usage: not-dumpable-test.sh WORKDIR PROGRAM [ARGS...]
set -u
work="$1"
shift
rm -rf "$work"
mkdir -p "$work/data" "$work/config" "$work/cwd" "$work/runtime"
chmod 700 "$work/runtime"
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }
as_user() { exec "$@"; }
if [ "$(id -u)" = 0 ]; then
  chown -R nobody "$work"
  as_user() { exec runuser -u nobody -- "$@"; }
fi
cd "$work/cwd"
ulimit -c unlimited 2>/dev/null || true
(as_user env XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work" "$@") >"$work/out" 2>"$work/err" &
launcher=$!
# The program itself (runuser starts it as its child).
pid=""
for _ in $(seq 400); do
  pid=$(pgrep -P "$launcher" 2>/dev/null | head -n1)
  [ "$(id -u)" = 0 ] || pid=$launcher
  [ -n "$pid" ] && break
  sleep 0.05
done
[ -n "$pid" ] || fail "the program did not start: $(cat "$work/err")"
# It makes itself not dumpable first thing in main; a process still starting is given time.
owner=""
for _ in $(seq 400); do
  owner=$(stat -c %u "/proc/$pid/environ" 2>/dev/null) || fail "the program ended: $(cat "$work/err")"
  [ "$owner" = 0 ] && break
  sleep 0.05
done
[ "$owner" = 0 ] || fail "$1 runs dumpable (its /proc files belong to user $owner)"
# An abort leaves no core file behind.
kill -ABRT "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -KILL "$pid" 2>/dev/null && fail "$1 did not end on SIGABRT"
wait "$launcher" 2>/dev/null
[ -z "$(ls -A "$work/cwd")" ] || fail "$1 left a core file: $(ls -A "$work/cwd")"
echo "not dumpable: ok"
