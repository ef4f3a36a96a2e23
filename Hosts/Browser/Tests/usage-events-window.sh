#!/bin/sh
# The browser is the process's analytics logger and keeps its usage events in the system log:
# started in a window in a fresh home (no daily report sent yet), it writes the generated
# extensions' daily count there, with its value hidden. Run under an X server (under-xvfb.sh);
# skipped where the log goes to journald rather than to standard error.
set -u
browser="$1"
profile="$2"
[ -e /run/systemd/journal/socket ] && { echo "the log goes to journald: skipped"; exit 77; }
. "$(dirname "$0")/window-test.sh"
window_test_home "$profile"
browser_pid=
fail() { echo "$1"; cat "$profile/browser.log"; exit 1; }
echo '<title>Quiet page</title><p>Nothing here</p>' > "$profile/page.html"
"$browser" --profile "$profile/browser" --window "file://$profile/page.html" > "$profile/browser.log" 2>&1 &
browser_pid=$!
trap 'kill $browser_pid 2>/dev/null' EXIT
event='\[Analytics\] info: Usage event com.zantic.Lumora.VimbleExtensions.DailyUsageReport: <private>$'
within 120 grep -qs "$event" "$profile/browser.log" || fail "no daily usage event in the log:"
