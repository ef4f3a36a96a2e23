#!/bin/sh
# The browser is the process's analytics logger and keeps its usage events in the system log:
# started in a window in a fresh home (no daily report sent yet), it writes the generated
# extensions' daily count there, with its value hidden, and keeps the time it sent it in its
# defaults. Run under an X server (under-xvfb.sh). Where the log goes to journald rather than to
# standard error, the kept time alone shows the report went out.
set -u
browser="$1"
profile="$2"
. "$(dirname "$0")/window-test.sh"
window_test_home "$profile"
browser_pid=
fail() { echo "$1"; cat "$profile/browser.log"; exit 1; }
echo '<title>Quiet page</title><p>Nothing here</p>' > "$profile/page.html"
"$browser" --profile "$profile/browser" --window "file://$profile/page.html" > "$profile/browser.log" 2>&1 &
browser_pid=$!
trap 'kill $browser_pid 2>/dev/null' EXIT
event='\[Analytics\] info: Usage event com.zantic.Lumora.VimbleExtensions.DailyUsageReport: <private>$'
# The day's report counts as sent only once a logger sent it.
sent() { grep -rqs KRTVimbleExtensionsLastDailyReportTimeKey "$XDG_CONFIG_HOME/lumora/defaults"; }
within 120 sent || fail "the daily usage report was not sent:"
if [ ! -e /run/systemd/journal/socket ]; then
  within 20 grep -qs "$event" "$profile/browser.log" || fail "no daily usage event in the log:"
fi
