#!/bin/sh
# A served page with three trackers, loaded twice with the fixture's tracker blocking rules in
# the rule list store: each refused tracker is counted in the profile by its site and the page's,
# and the one that loads is kept in the profile's store as a third party the page loaded.
set -u
browser="$1"
profile="$2"
command -v sqlite3 >/dev/null || { echo "no sqlite3 program"; exit 77; }
rm -rf "$profile"
# Everything the browser writes stays under the test profile.
export HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_CACHE_HOME="$profile/home/.cache" XDG_DATA_HOME="$profile/home/.local/share"
fixture="$(dirname "$0")/tracker-page"
rules="$XDG_DATA_HOME/lumora/content-rules"
mkdir -p "$HOME" "$rules"
cp "$fixture/tracker-rules.json" "$rules/com.zantic.Cloakwise.TrackingResourceRequestContentBlocker.json"
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$fixture" "$profile/port"
page="http://news.localhost:$serve_folder_port/"
for run in 1 2; do
  out=$("$browser" --profile "$profile" --headless --text "$page" 2>&1)
  status=$?
  [ "$status" -eq 77 ] && exit 77
  [ "$status" -eq 0 ] || { echo "browser failed: $status: $out"; exit 1; }
  echo "$out" | grep -q "The harbour opens again" || { echo "no page text: $out"; exit 1; }
done
counted=$(sqlite3 "$profile/ContentBlockerStatistics.db" "SELECT third_party || ' on ' || first_party || ': ' || count FROM blocked_loads ORDER BY third_party")
expected="adsquare.localhost on news.localhost: 2
trackmill.localhost on news.localhost: 2"
[ "$counted" = "$expected" ] || { echo "counted: $counted"; exit 1; }
# The third party the page loaded is kept in the store's resource load statistics, the refused
# ones are not.
statistics="$profile/WebsiteData/ResourceLoadStatistics.plist"
grep -q "pixelhub.localhost" "$statistics" || { echo "no loaded third party in $statistics"; exit 1; }
if grep -q "trackmill.localhost" "$statistics"; then echo "a refused tracker counted as loaded"; exit 1; fi
rm -rf "$profile"
