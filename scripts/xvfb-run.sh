#!/bin/sh
# Usage: xvfb-run.sh [-a] [-s "SERVER ARGS"] COMMAND [ARGS...]
# Runs COMMAND against a private X server (Xvfb) of its own and exits with its status.
#
# The server picks a free display itself and writes its number once it accepts connections
# (-displayfd), so any number of runs may start at once. (Debian's xvfb-run waits for a signal
# the server may send before the script waits for it, and then waits forever: under load,
# window tests hung at random.)
set -u
server_args=
while [ $# -gt 0 ]; do
  case "$1" in
    -a) shift ;;
    -s) server_args=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: xvfb-run.sh [-s \"SERVER ARGS\"] COMMAND [ARGS...]" >&2; exit 2; }
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed" >&2; exit 1; }

# The tests read their windows with tesseract, whose worker threads wait for each other by
# spinning: on a machine busy with other work one picture took minutes. One thread each reads a
# window in a second or two.
export OMP_THREAD_LIMIT="${OMP_THREAD_LIMIT:-1}"

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-run.XXXXXX") || exit 1
# shellcheck disable=SC2086 # the server's arguments are words
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'stop; exit 1' INT TERM HUP
i=0
while ! grep -q '^[0-9]' "$dir/display" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null || [ $i -ge 300 ]; then
    echo "Xvfb did not start: $(tail -n 5 "$dir/server.log")" >&2
    stop
    exit 1
  fi
  sleep 0.1
  i=$((i + 1))
done
DISPLAY=:$(head -n 1 "$dir/display") "$@"
status=$?
stop
exit "$status"
