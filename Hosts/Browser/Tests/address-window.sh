#!/bin/sh
# The browser's address window, run as the person runs it: over a history of visited loopback
# pages, a bookmark in the bookmark database and a search engine of the person's own whose
# suggestions come from a loopback server, "pla" typed into the address field lists the ranked
# pages and bookmark and the engine's suggestions, read from the window by OCR. Run under an X
# server (under-xvfb.sh); skipped without xdotool, xwd or tesseract.
set -u
browser="$1"
bookmarks="$2"
profile="$3"
. "$(dirname "$0")/window-test.sh"
window_test_home "$profile"
site="$profile/site"
mkdir -p "$site"
printf '%s' '<title>Planets of the outer system</title><link rel="icon" href="/mark.png" sizes="32x32"><p>Far out</p>' > "$site/planets.html"
printf '%s' 'iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAKklEQVR4nGPgqjhBU8QwasGoBaMWjFowasGoBaMWjFowasGoBaMWDBULAGjvKEwdv6oKAAAAAElFTkSuQmCC' | base64 -d > "$site/mark.png"
printf '%s' '<title>Placebo trials</title><p>Sugar pills</p>' > "$site/placebo.html"
printf '%s' '<title>Weather today</title><p>Rain</p>' > "$site/weather.html"
# The engine's suggestions for any typed text (the server does not read the query).
printf '%s' '["pla",["plantain recipes","planet nine"]]' > "$site/complete"
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$site" "$profile/port"
base="$served"

for page in planets planets placebo weather; do
  out=$("$browser" --profile "$profile" --headless --text "$base/$page.html" 2>&1)
  status=$?
  [ "$status" -eq 77 ] && exit 77
  [ "$status" -eq 0 ] || { echo "visiting $page failed: $status: $out"; exit 1; }
done
# The page's icon, stored in the profile's favicon store for its row.
"$browser" --profile "$profile" --headless --site-info "$base/planets.html" > /dev/null 2>&1 || { echo "the page's icon was not stored"; exit 1; }
"$bookmarks" add-bookmark Bar "Plankton blooms" "https://plankton.test/sea" || { echo "the bookmark was not added"; exit 1; }

# The person's settings: their own engine, chosen, and suggestions from it allowed.
mkdir -p "$XDG_CONFIG_HOME/lumora/defaults"
python3 - "$XDG_CONFIG_HOME/lumora/defaults/lumora-browser.plist" "$base" <<'EOF'
import plistlib, sys
path, base = sys.argv[1], sys.argv[2]
with open(path, "wb") as f:
    plistlib.dump({
        "SearchSuggestionsFromSearchEngineEnabled": True,
        "LocallySelectedBuiltInProviderShortName": "Loopback",
        "PersonalSearchProviderDefinition": {
            "ScriptingName": "Loopback", "ShortName": "Loopback", "SearchEngineID": 99,
            "SearchEngineIdentifier": "test.loopback.search",
            "SearchURLTemplate": base + "/search?q={searchTerms}",
            "SuggestionsURLTemplate": base + "/complete?q={searchTerms}",
        },
    }, f)
EOF

"$browser" --profile "$profile" --window --address > "$profile/browser.log" 2>&1 &
browser_pid=$!
trap 'kill $serve_folder_pid $browser_pid 2>/dev/null' EXIT

# Waits, at most $1 tries half a second apart, until the command after it succeeds.
within() {
  tries="$1"
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" && return 0
    kill -0 "$browser_pid" 2>/dev/null || { echo "the browser ended early:"; cat "$profile/browser.log"; return 1; }
    tries=$((tries - 1))
    sleep 0.5
  done
  return 1
}
find_window() { window=$(xdotool search --onlyvisible --name '^Address$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
within 120 find_window || { echo "no address window"; cat "$profile/browser.log"; exit 1; }
# In front of the start page, which opens beside it.
xdotool windowmove "$window" 0 0 windowraise "$window"
xdotool windowsize --sync "$window" 560 520 2>/dev/null || xdotool windowsize "$window" 560 520
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool mousemove --window "$window" 200 14 click 1
xdotool type --delay 80 pla

shot="${LUMORA_ADDRESS_SCREENSHOT:-$profile/address.ppm}"
read_window() {
  window_picture "$window" "$shot" || return 1
  text=$(tesseract "$shot" - 2>/dev/null)
  for word in Planets Placebo Plankton plantain nine; do
    echo "$text" | grep -qi "$word" || return 1
  done
  shows_icon
}
# The Planets row's icon (mark.png is one blue, 10,120,200) is drawn: a few dozen pixels of it.
shows_icon() {
  python3 -c '
import sys
pixels = open(sys.argv[1], "rb").read().split(b"\n", 3)[3]
near = sum(1 for i in range(0, len(pixels) - 2, 3)
           if abs(pixels[i] - 10) < 24 and abs(pixels[i + 1] - 120) < 24 and abs(pixels[i + 2] - 200) < 24)
sys.exit(0 if near >= 64 else 1)
' "$shot"
}
within 60 read_window || { echo "the window does not show the ranked rows, the suggestions and the page's icon:"; echo "${text:-}"; cat "$profile/browser.log"; exit 1; }
echo "$text" | grep -qi "Weather" && { echo "a page that does not match is listed: $text"; exit 1; }
echo "read from the window: $text"
exit 0
