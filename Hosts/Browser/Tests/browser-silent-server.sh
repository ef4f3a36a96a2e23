#!/bin/sh
# A server that takes the connection and never answers: without a window the browser gives up
# when its load deadline passes (a minute unless LUMORA_BROWSER_LOAD_DEADLINE says otherwise;
# here 3 seconds), with the reason and exit status 1, instead of waiting for ever.
set -u
browser="$1"
profile="$2"
rm -rf "$profile"
mkdir -p "$profile/home"
export HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_CACHE_HOME="$profile/home/.cache" XDG_DATA_HOME="$profile/home/.local/share"
. "$(dirname "$0")/silent-server.sh"
trap 'kill ${silent_server_pid:-} 2>/dev/null; rm -rf "$profile"' EXIT
silent_server "$profile/port"
port="$silent_port"
err=$(LUMORA_BROWSER_LOAD_DEADLINE=3 "$browser" --profile "$profile" --headless --text "http://127.0.0.1:$port/" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 1 ] || { echo "exit status $status, not 1: $err"; exit 1; }
echo "$err" | grep -q "^lumora-browser: the page did not load within 3 seconds$" || { echo "no reason given: $err"; exit 1; }
