#!/bin/sh
# Serving the password manager's change requests needs its store of password change sessions,
# which the browser reads and writes beside it: a browser that cannot open that store says so
# and exits 2 before it takes any request.
set -u
browser="$1"
profile="$2"
rm -rf "$profile"
mkdir -p "$profile/home"
trap 'rm -rf "$profile"' EXIT
# The data folder is a file: no secure item store can be made below it.
: > "$profile/home/data"
export HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_CACHE_HOME="$profile/home/.cache" XDG_DATA_HOME="$profile/home/data"
err=$("$browser" --profile "$profile" --change-password-requests 2>&1 3</dev/null >/dev/null)
status=$?
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 2 ] || { echo "exit status $status, not 2: $err"; exit 1; }
echo "$err" | grep -q "^lumora-browser: cannot open the password manager's store of password changes: " || { echo "no reason given: $err"; exit 1; }
