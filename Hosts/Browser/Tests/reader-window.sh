#!/bin/sh
# `--window --reader` shows the reader in the browser's window: once the article's title is
# printed, the screen (read by OCR) shows the article without the page's surroundings, not the
# page; and the window holds no blank tab of the engine's own beside them. Run under an X
# server (under-xvfb.sh); skipped without xdotool, xwd or tesseract.
set -u
browser="$1"
profile="$2"
pages="$3"
. "$(dirname "$0")/window-test.sh"
window_test_home "$profile"
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$pages" "$profile/port"

"$browser" --profile "$profile" --window --reader --reader-theme sepia "$served/news.html" > "$profile/browser.log" 2>&1 &
browser_pid=$!
trap 'kill $serve_folder_pid $browser_pid 2>/dev/null' EXIT
tries=0
until grep -q '^Reader: ' "$profile/browser.log"; do
  tries=$((tries + 1))
  [ "$tries" -le 120 ] && kill -0 "$browser_pid" 2>/dev/null || { echo "no reader: $(cat "$profile/browser.log")"; exit 1; }
  sleep 0.5
done
grep -q '^Reader: Harbour bridge reopens after repairs$' "$profile/browser.log" || { echo "not the article's title: $(cat "$profile/browser.log")"; exit 1; }
# The screen a moment later, when the window has drawn what it shows.
shown=""
tries=0
while [ "$tries" -lt 10 ]; do
  sleep 1
  window_picture root "$profile/screen.ppm" || { echo "no picture of the screen"; exit 1; }
  shown=$(tesseract "$profile/screen.ppm" - 2>/dev/null)
  case "$shown" in *Advertisement*|*Subscribe*) ;; *reopened*) break ;; esac
  tries=$((tries + 1))
done
case "$shown" in *Advertisement*|*Subscribe*) echo "the window shows the page, not the reader: $shown"; exit 1 ;; esac
case "$shown" in *reopened*) ;; *) echo "the window does not show the article: $shown"; exit 1 ;; esac
case "$shown" in *about:blank*) echo "the window holds a blank tab: $shown"; exit 1 ;; esac
