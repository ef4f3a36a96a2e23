#!/bin/sh
# The sign-in sample run as a person runs it: with a vendor account signed in and the program
# registered as the app "Notes", a click on "Sign In with a Request" shows the vendor's sign-in
# sheet over the window; a click on "Continue" signs in, and the window says as whom, read by
# OCR; then the same with the vendor sign-in button. Run under an X server (under-xvfb.sh);
# skipped without xdotool, xwd or tesseract.
set -u
sample="$1"
work="$2"
. "$(dirname "$0")/../../Browser/Tests/window-test.sh"
window_test_home "$work"
mkdir -p "$XDG_DATA_HOME/lumora/vendor-accounts" "$XDG_DATA_HOME/lumora/applications"
printf '%s' '{"altDSID": "001", "fullName": "Ada Park", "primaryEmail": "ada@example.com"}' \
  > "$XDG_DATA_HOME/lumora/vendor-accounts/primary-account.json"
printf '{"bundleIdentifier": "com.example.Notes", "localizedName": "Notes", "executable": "%s"}' "$(readlink -f "$sample")" \
  > "$XDG_DATA_HOME/lumora/applications/notes.json"

"$sample" > "$work/sample.log" 2>&1 &
sample_pid=$!
trap 'kill $sample_pid 2>/dev/null' EXIT

# Waits, at most $1 tries half a second apart, until the command after it succeeds.
within() {
  tries="$1"
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" && return 0
    kill -0 "$sample_pid" 2>/dev/null || { echo "the sample ended early:"; cat "$work/sample.log"; return 1; }
    tries=$((tries - 1))
    sleep 0.5
  done
  return 1
}
fail() { echo "$1"; cat "$work/sample.log"; exit 1; }
shot="${LUMORA_SIGN_IN_SAMPLE_SCREENSHOT:-$work/sample.ppm}"
shot="${shot%.*}"

find_window() { window=$(xdotool search --onlyvisible --name '^Notes$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
within 120 find_window || fail "no window"
xdotool windowmove "$window" 0 0 windowraise "$window"
# Clicks the words where OCR reads them in window $1 (pictured into $2).
click_words() {
  window_picture "$1" "$2" || return 1
  at=$(window_words_at "$2" "$3") || return 1
  xdotool mousemove --window "$1" $at click 1
}
within 40 click_words "$window" "$shot-start.ppm" "Sign In with a Request" || fail "no button to sign in with a request"

# The sheet: the sample's other window.
find_sheet() {
  for w in $(xdotool search --onlyvisible --pid "$sample_pid" 2>/dev/null); do
    [ "$w" != "$window" ] && sheet="$w" && return 0
  done
  return 1
}
within 60 find_sheet || fail "no sign-in sheet"
reads() { window_picture "$1" "$2" && tesseract "$2" - 2>/dev/null | tr -s ' \n' ' ' | grep -q "$3"; }
within 40 reads "$sheet" "$shot-sheet.ppm" "ada@example.com" || fail "the sheet does not name the account"
within 40 click_words "$sheet" "$shot-sheet.ppm" "Continue" || fail "no Continue in the sheet"

within 60 reads "$window" "$shot-signed-in.ppm" "Signed in as ada@example.com through the controller" \
  || { tesseract "$shot-signed-in.ppm" - 2>/dev/null; fail "the window does not say who signed in"; }
echo "signed in through the controller"

# The vendor button shows the vendor's artwork, not words: it stands just above the request
# button (its 30 points and the column's spacing of 12).
window_picture "$window" "$shot-signed-in.ppm" && at=$(window_words_at "$shot-signed-in.ppm" "Sign In with a Request") \
  || fail "the request button is gone"
set -- $at
xdotool mousemove --window "$window" "$1" $(($2 - 37)) click 1
sheet=""
within 60 find_sheet || fail "no sign-in sheet for the button"
within 40 click_words "$sheet" "$shot-sheet-button.ppm" "Continue" || fail "no Continue in the button's sheet"
within 60 reads "$window" "$shot-button.ppm" "Signed in as ada@example.com with the button" \
  || { tesseract "$shot-button.ppm" - 2>/dev/null; fail "the window does not say the button signed in"; }
echo "signed in with the button"
