#!/bin/sh
# The Extension Assistant of the browser, run as the person runs it: with a model configured
# (lumora-language-model configure) to the replay server, which answers the policy check of
# TRANSCRIPT, `lumora-browser --window --extension-assistant` opens the assistant over a loopback
# page; a request typed into its prompt field and submitted with Return shows the results page,
# and what OCR reads of the window holds EXPECTED (words of the page the check leads to, "|"
# between them); an empty state read there must stand in the middle of the window. With
# RESOURCES (the build's share/lumora), the "Create Extension" row and the Create button are
# clicked next, and the creation the transcript goes on with must end with the extension
# written and its customization window open; Save there keeps it (listed in the store's index,
# its one folder there), and a later plain run of the profile must load it. What is clicked is found where OCR reads its words in the window. The replay server must have played every turn. TRANSCRIPT "-" configures
# no model: the browser must then say EXPECTED on standard error, show an alert titled "Cannot Create
# Extension" and open no assistant window. Run under an X server
# (under-xvfb.sh); skipped without xdotool, xwd or tesseract.
#
#   extension-assistant-window.sh BROWSER LANGUAGE-MODEL REPLAY-SERVER WORKDIR TRANSCRIPT REQUEST EXPECTED [RESOURCES]
set -u
browser="$1"
language_model="$2"
replay="$3"
work="$4"
transcript="$5"
request="$6"
expected="$7"
resources="${8:-}"
. "$(dirname "$0")/window-test.sh"
window_test_home "$work"
mkdir -p "$work/site"
if [ -n "$resources" ]; then
  # The agents read the documentation pages their files need: the ones the build ships. The
  # engine's sockets want a short temporary folder.
  [ -f "$resources/Panemoor/Resources/VimbleExtensionDocumentation/content-scripts.md" ] || { echo "the build ships no extension documentation"; exit 1; }
  export LUMORA_RESOURCES_DIR="$resources" TMPDIR="$(mktemp -d /tmp/lumora-assistant.XXXXXX)"
fi
printf '%s' '<title>Forum Thread</title><h1>Tea kettles</h1><div class="comments"><p>First!</p></div>' > "$work/site/thread.html"
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$work/site" "$work/port"
fail() { echo "$1"; [ -f "$work/browser.log" ] && cat "$work/browser.log"; exit 1; }

if [ "$transcript" = - ]; then
  "$browser" --profile "$work/profile" --window --extension-assistant "$served/thread.html" > "$work/browser.log" 2>&1 &
  browser_pid=$!
  trap 'kill $serve_folder_pid $browser_pid 2>/dev/null' EXIT
  i=0
  until grep -qF "$expected" "$work/browser.log"; do
    i=$((i + 1))
    [ $i -lt 240 ] && kill -0 "$browser_pid" 2>/dev/null || fail "the browser did not say \"$expected\""
    sleep 0.5
  done
  # An alert says it, with the reason and one button.
  alert_shown() { xdotool search --onlyvisible --name '^Cannot Create Extension$' >/dev/null 2>&1; }
  within 20 alert_shown || fail "no alert says \"Cannot Create Extension\""
  xdotool search --onlyvisible --name '^Extension Assistant$' >/dev/null 2>&1 && fail "an Extension Assistant window opened"
  exit 0
fi
"$replay" "$transcript" "$work/model-port" 2> "$work/replay-err" &
replay_pid=$!
trap 'kill $serve_folder_pid $replay_pid ${browser_pid:-} 2>/dev/null; [ -n "$resources" ] && rm -rf "$TMPDIR"' EXIT
i=0
while [ ! -s "$work/model-port" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
model_port=$(cat "$work/model-port" 2>/dev/null)
[ -n "$model_port" ] || fail "the replay server did not start: $(cat "$work/replay-err")"
"$language_model" configure "http://127.0.0.1:$model_port/v1" replayed-model >/dev/null || fail "the model was not configured"

"$browser" --profile "$work/profile" --window --extension-assistant "$served/thread.html" > "$work/browser.log" 2>&1 &
browser_pid=$!

shown() { grep -q "the extension assistant is shown" "$work/browser.log"; }
within 120 shown || fail "the assistant was not shown"
find_window() { window=$(xdotool search --onlyvisible --name '^Extension Assistant$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
within 40 find_window || fail "no Extension Assistant window"
# It opens in the middle of the screen (this X server has no window manager to place it).
eval "$(xdotool getwindowgeometry --shell "$window")"
set -- $(xdotool getdisplaygeometry)
off_x=$((X + WIDTH / 2 - $1 / 2))
off_y=$((Y + HEIGHT / 2 - $2 / 2))
[ "${off_x#-}" -le 2 ] && [ "${off_y#-}" -le 2 ] || fail "the window is not centred: ${WIDTH}x${HEIGHT} at $X,$Y on a $1x$2 screen"
xdotool windowmove "$window" 0 0 windowraise "$window"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
shot="${LUMORA_EXTENSION_ASSISTANT_SCREENSHOT:-$work/assistant.ppm}"
# Clicks WORDS where the window shows them (see window_words_at).
click_words() {
  window_picture "$window" "$work/find.ppm" || return 1
  place=$(window_words_at "$work/find.ppm" "$@") || return 1
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $place click 1
}
# The prompt field, by the words it shows while empty, under the example categories.
within 40 click_words "Describe something else" || fail "no prompt field in the window"
xdotool type --delay 40 "$request"
xdotool key Return

read_window() {
  window_picture "$window" "$shot" || return 1
  text=$(tesseract "$shot" - 2>/dev/null | tr -s '[:space:]' ' ')
  old_ifs=$IFS
  IFS='|'
  for words in $expected; do
    echo "$text" | grep -qi "$words" || { IFS=$old_ifs; return 1; }
  done
  IFS=$old_ifs
}
within 120 read_window || fail "the window does not read \"$expected\"; OCR read: $text"
# Without store results, the empty state stands in the middle of the window.
if echo "$text" | grep -qi "No Wareyard Results"; then
  place=$(window_words_at "$shot" "No Wareyard Results") || fail "the empty state was not found"
  width=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
  middle=${place% *}
  off=$((middle - width / 2))
  [ "${off#-}" -le 12 ] || fail "the empty state is off the middle by $off pixels (its centre at $middle in $width)"
fi
if [ -n "$resources" ]; then
  # The row first (the prompt field gives up the keyboard), then the window's Create button, the
  # default one, by its key: its light title on the accent fill is no text to OCR.
  within 20 click_words "Create Extension" || fail "no Create Extension row"
  # Pressed again, on a later try, until the creation has started.
  create_started() { grep -q "creating the extension" "$work/browser.log" && return 0; xdotool key --window "$window" Return; return 1; }
  within 20 create_started || fail "the Create button did not start the creation"
  created() { grep -q 'created the extension "Red Page"' "$work/browser.log"; }
  within 600 created || fail "the extension was not created"
  grep -q "the extension assistant was closed" "$work/browser.log" && fail "the window was closed as if cancelled"
  script=$(find "$XDG_DATA_HOME" -name content.js | head -n 1)
  [ -n "$script" ] && grep -q "rgb(200, 0, 0)" "$script" || fail "the extension's script was not written"
  # The staged extension's customization window opens over the page; nothing is kept before
  # the person presses its Save.
  grep -q "kept the extension" "$work/browser.log" && fail "the created extension was kept before Save"
  # Read in black and white when not in its colours, as a light title may not read.
  save() {
    find_window || return 1
    xdotool windowmove "$window" 0 0 windowraise "$window"
    window_picture "$window" "$work/find.ppm" || return 1
    place=$(window_words_at "$work/find.ppm" "Save") || { window_contrast "$work/find.ppm" && place=$(window_words_at "$work/find.ppm" "Save"); } ||
      place=$(WINDOW_WORDS_SPARSE=1 window_words_at "$work/find.ppm" "Save") || return 1
    # shellcheck disable=SC2086
    xdotool mousemove --window "$window" $place click 1
  }
  within 40 save || fail "no Save in the customization window of the created extension"
  # What the person created and saved is kept: in the store's index, its one folder there.
  kept() { grep -q 'kept the extension "Red Page"' "$work/browser.log"; }
  within 120 kept || fail "the created extension was not kept"
  store="$XDG_DATA_HOME/Lumora/VimbleExtensions"
  grep -q '"Red Page"' "$store/GeneratedExtensions.json" 2>/dev/null || fail "the store's index does not list the extension"
  [ "$(find "$store" -mindepth 1 -maxdepth 1 -type d ! -name '.*' | wc -l)" -eq 1 ] || fail "the store holds other folders: $(ls -a "$store")"
  [ -z "$(ls -A "$store/.Staging" 2>/dev/null)" ] || fail "a staging folder was left: $(ls -A "$store/.Staging")"
fi

kill "$browser_pid" 2>/dev/null
wait "$browser_pid" 2>/dev/null
browser_pid=""
kill "$replay_pid"
wait "$replay_pid" || fail "the replay server did not play every turn: $(cat "$work/replay-err")"
replay_pid=""
if [ -n "$resources" ]; then
  # A later plain run of the profile loads the kept extension into the engine: it runs on the page.
  timeout 120 "$browser" --profile "$work/profile" --headless "$served/thread.html" > "$work/plain.log" 2>&1 || fail "the plain run failed: $(cat "$work/plain.log")"
  grep -q 'extension "Red Page" is on' "$work/plain.log" || fail "the kept extension did not load: $(cat "$work/plain.log")"
fi
echo "the window read: $text"
