#!/bin/sh
# The generated-extension road as a person takes it in the browser's windows, over a loopback
# page, the configured model the replay server playing TRANSCRIPT, and the documentation the
# build ships (RESOURCES, its share/lumora):
#   1. `--window --extension-assistant`: a request typed and created, whose model server fails
#      once the files are written: the person reads why in the progress window and closes it,
#      and nothing is left in the store; closing the assistant leaves the browser with its page,
#      closing the page's window ends it;
#   2. the same window again: the extension created opens in its customization window, Try
#      puts it on the page, Save there keeps it, the extensions window shows it, and closing the
#      page's window ends the browser;
#   3. a later plain run of the profile: the extension changes the page;
#   4. `--window --customize-extension`: a change typed into the customization window refines
#      it, and a plain run shows the change;
#   5. the customization window once more: Delete, confirmed, removes it; the store keeps
#      nothing and a plain run shows the page as it is;
#   6. the assistant once more: closing the page's window under it ends the browser;
#   7. `--window` alone: closing the start page's window ends the browser.
# What is clicked is found where OCR reads its words; windows are closed as a window manager's
# close button does. The replay server must have played every turn. Run under an X server
# (under-xvfb.sh); skipped without xdotool, xwd or tesseract.
#
#   extension-window-road.sh BROWSER LANGUAGE-MODEL REPLAY-SERVER WORKDIR TRANSCRIPT RESOURCES
set -u
browser="$1" language_model="$2" replay="$3" work="$4" transcript="$5" resources="$6"
. "$(dirname "$0")/window-test.sh"
window_test_home "$work"
mkdir -p "$work/site"
[ -f "$resources/Panemoor/Resources/VimbleExtensionDocumentation/content-scripts.md" ] || { echo "the build ships no extension documentation"; exit 1; }
# The engine's sockets want a short temporary folder.
export LUMORA_RESOURCES_DIR="$resources" TMPDIR="$(mktemp -d /tmp/lumora-road.XXXXXX)"
printf '%s' '<title>Forum Thread</title><h1>Tea kettles</h1><div class="comments"><p>First!</p></div>' > "$work/site/thread.html"
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$work/site" "$work/port"
page="$served/thread.html"
log=/dev/null
browser_pid=
fail() { echo "FAIL: $1"; cat "$log"; exit 1; }
"$replay" "$transcript" "$work/model-port" 2> "$work/replay-err" &
replay_pid=$!
trap 'kill $serve_folder_pid $replay_pid $browser_pid 2>/dev/null; rm -rf "$TMPDIR"' EXIT
i=0
while [ ! -s "$work/model-port" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$work/model-port" ] || fail "the replay server did not start: $(cat "$work/replay-err")"
"$language_model" configure "http://127.0.0.1:$(cat "$work/model-port")/v1" replayed-model >/dev/null || fail "the model was not configured"
store="$XDG_DATA_HOME/Lumora/VimbleExtensions"

# `run NAME OPTION...`: the browser in a window over the profile, its log $work/NAME.log.
run() {
  log="$work/$1.log"
  shift
  "$browser" --profile "$work/profile" --window "$@" > "$log" 2>&1 &
  browser_pid=$!
}
said() { grep -qF "$1" "$log"; }
# The window is brought to the screen's corner and given the keyboard.
take_window() {
  within 40 window_find "$1" || fail "no window $1"
  xdotool windowmove "$window" 0 0 windowraise "$window"
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
}
# Clicks WORDS where OCR reads them in $window (in the picture in black and white when not in
# its colours: a placeholder's light grey may not read).
click_words() {
  window_picture "$window" "$work/find.ppm" || return 1
  place=$(window_words_at "$work/find.ppm" "$@") || { window_contrast "$work/find.ppm" && place=$(window_words_at "$work/find.ppm" "$@"); } || return 1
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $place click 1
}
reads() {
  window_picture "$window" "$work/read.ppm" || return 1
  text=$(tesseract "$work/read.ppm" - 2>/dev/null | tr -s '[:space:]' ' ')
  echo "$text" | grep -qi "$1"
}
# The browser must end by itself, with status 0, once its last window was closed.
ends() {
  window_browser_ends "$1"
  said "the last window was closed" || fail "the browser did not say why it ended ($1)"
}
close_page_window() {
  window_find " - Chromium$" || fail "no page window"
  window_close_until_gone "$window" "page's window"
}
# Nothing in the store: no extension folder, nothing staged, none listed.
store_is_empty() {
  [ -z "$(find "$store" -mindepth 1 -maxdepth 1 -type d ! -name '.*' 2>/dev/null)" ] || fail "$1 left a folder: $(ls -a "$store")"
  [ -z "$(ls -A "$store/.Staging" 2>/dev/null)" ] || fail "$1 left a staging folder: $(ls -A "$store/.Staging")"
  ! grep -q '"name"' "$store/GeneratedExtensions.json" 2>/dev/null || fail "$1 left the index listing: $(cat "$store/GeneratedExtensions.json")"
}
# What a plain run of the profile shows of the page.
plain_text() {
  log="$work/plain.log"
  timeout 120 "$browser" --profile "$work/profile" --headless --text "$page" > "$log" 2>&1 || fail "the plain run failed"
}
# `create REQUEST`: typed into the assistant over the page, then "Create Extension" and Create.
create() {
  within 120 said "the extension assistant is shown" || fail "the assistant was not shown"
  take_window '^Extension Assistant$'
  within 40 click_words "Describe something else" || fail "no prompt field in the window"
  xdotool type --delay 40 "$1"
  xdotool key Return
  within 120 reads "Create Extension" || fail "the window does not offer to create the extension; OCR read: $text"
  within 20 click_words "Create Extension" || fail "no Create Extension row"
  # Create, the default button, by its key: pressed again until the creation has started.
  create_started() { said "creating the extension" && return 0; xdotool key --window "$window" Return; return 1; }
  within 20 create_started || fail "the Create button did not start the creation"
}

# 1. The model server fails after the extension's files were written.
run failed --extension-assistant "$page"
create "Paint the page green"
within 300 said "lumora-browser: Unable to create" || fail "the failure was not told"
said "created the extension" && fail "a failed creation was told as created"
take_window '^Extension Progress$'
within 40 reads "Unable to create" || fail "the progress window does not say why; OCR read: $text"
within 40 click_words "Close" || fail "no Close in the progress window"
within 40 said "gave up on the extension" || fail "closing the failure did not give up on the extension"
store_is_empty "a creation whose model server failed"
# The person closes the assistant: the page's window stays, and the browser with it.
if window_find '^Extension Assistant$'; then window_close "$window"; fi
sleep 2
kill -0 "$browser_pid" 2>/dev/null || fail "closing the assistant ended the browser with its page still shown"
close_page_window
ends "the assistant, then the page"

# 2. Created, then tried on the page from its customization window (Try) and kept there (Save);
# the extensions window shows it.
run created --extension-assistant "$page"
create "Paint the page red"
within 600 said 'created the extension "Red Page"' || fail "the extension was not created"
take_window '^Extension Assistant$'
# Read by its "Permissions" heading: the refinement field's grey placeholder is passed over by
# OCR now and then on a loaded machine.
within 40 reads "Permissions" || fail "the created extension's customization window was not shown; OCR read: $text"
cp "$work/read.ppm" "${LUMORA_EXTENSION_CUSTOMIZATION_SCREENSHOT:-$work/customization-window.ppm}"
# Try, the default button, by its key (its light title on the accent fill is no text to OCR):
# pressed again, on a later try, until the extension is on the page.
tried() { said 'the extension "Red Page" is on the page' && return 0; xdotool key --window "$window" Return; return 1; }
within 120 tried || fail "trying the extension did not put it on the page"
said "kept the extension" && fail "a tried extension was kept before Save"
take_window '^Extension Assistant$'
within 40 click_words "Save" || fail "no Save in the customization window of the tried extension"
within 120 said 'kept the extension "Red Page"' || fail "the created extension was not kept"
[ "$(find "$store" -mindepth 1 -maxdepth 1 -type d ! -name '.*' | wc -l)" -eq 1 ] || fail "the store holds other folders: $(ls -a "$store")"
grep -q '"Red Page"' "$store/GeneratedExtensions.json" || fail "the store's index does not list the extension"
take_window '^Extensions$'
within 40 reads "Red Page" || fail "the extensions window does not show the kept extension; OCR read: $text"
cp "$work/read.ppm" "${LUMORA_EXTENSIONS_WINDOW_SCREENSHOT:-$work/extensions-window.ppm}"
close_page_window
ends "the page after a creation"

# 3. A later plain run: the extension changes the page.
plain_text
grep -q "Painted by Red Page" "$log" || fail "the kept extension did not change the page"

# `customize NAME WORDS`: the customization window of the kept extension NAME over the page (a
# run named by WORDS' first), and WORDS clicked in it.
customize() {
  run "$(echo "$2" | cut -d' ' -f1)" --customize-extension "$1" "$page"
  within 120 said "the customization window of \"$1\" is shown" || fail "the customization window was not shown"
  take_window '^Extension Assistant$'
  within 40 click_words "$2" || fail "no \"$2\" in the customization window"
}

# 4. Refined in its customization window.
customize "Red Page" "Describe a change"
xdotool type --delay 40 "Make it blue"
xdotool key Return
within 600 said 'refined the extension "Blue Page"' || fail "the extension was not refined"
if window_find '^Extension Assistant$'; then window_close "$window"; fi
close_page_window
ends "the page after a refinement"
grep -q '"Blue Page"' "$store/GeneratedExtensions.json" || fail "the refined name was not kept"
plain_text
grep -q "Painted blue by Blue Page" "$log" || fail "the refined extension did not change the page"

# 5. Deleted in its customization window: the alert's Delete confirms.
customize "Blue Page" "Delete"
# The question is a dialog of its own over the window, titled by the question, its Delete
# button the one with the keyboard: once the question reads in it, the dialog is given the
# keyboard (there is no window manager to give it) and its key pressed.
confirm_delete() {
  said "the extension was deleted" && return 0
  question=$(xdotool search --onlyvisible --name "Are you sure you want to delete" 2>/dev/null | head -n 1)
  [ -n "$question" ] || return 1
  window_picture "$question" "$work/question.ppm" || return 1
  tesseract "$work/question.ppm" - 2>/dev/null | tr -s '[:space:]' ' ' | grep -q "Are you sure you want to delete" || return 1
  xdotool windowfocus "$question" && xdotool key Return
  return 1
}
within 60 confirm_delete || fail "the deletion was not confirmed"
close_page_window
ends "the page after a deletion"
store_is_empty "a deletion"
plain_text
grep -q "Tea kettles" "$log" || fail "the page is not shown as it is"
grep -q "Painted" "$log" && fail "a deleted extension still changes the page"
grep -q 'is on' "$log" && fail "a deleted extension still loads"

# 6. The page's window closed while the assistant is open over it: the assistant goes with it.
run assistant-open --extension-assistant "$page"
within 120 said "the extension assistant is shown" || fail "the assistant was not shown"
within 40 window_find '^Extension Assistant$' || fail "no Extension Assistant window"
close_page_window
ends "the page under the assistant"

# 7. The start page: closing its window ends the browser.
run start-page
within 120 said "the start page is shown" || fail "the start page was not shown"
within 40 window_find '^Start Page$' || fail "no start page window"
window_close "$window" || fail "the start page's window could not be asked to close"
ends "the start page"

kill "$replay_pid"
wait "$replay_pid" || fail "the replay server did not play every turn: $(cat "$work/replay-err")"
replay_pid=
echo ok
