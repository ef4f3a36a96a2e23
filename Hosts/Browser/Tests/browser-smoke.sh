#!/bin/sh
# Loads a page headless, checks its text, then checks the history recorded the visit.
set -u
browser="$1"
profile="$2"
rm -rf "$profile"
# Everything the browser writes stays under the test profile.
export HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_CACHE_HOME="$profile/home/.cache" XDG_DATA_HOME="$profile/home/.local/share"
mkdir -p "$HOME"
out=$("$browser" --profile "$profile" --headless --text "data:text/html,<title>Smoke%20page</title><p>Hello%20from%20the%20host</p>")
status=$?
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 0 ] || { echo "browser failed: $status"; exit 1; }
echo "$out" | grep -q "Hello from the host" || { echo "no page text: $out"; exit 1; }
history=$("$browser" --profile "$profile" --history) || exit 1
echo "$history" | grep -q "Smoke page" || { echo "no visit recorded: $history"; exit 1; }
rm -rf "$profile"
# Everything the browser writes stays under the test profile.
export HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_CACHE_HOME="$profile/home/.cache" XDG_DATA_HOME="$profile/home/.local/share"
mkdir -p "$HOME"
