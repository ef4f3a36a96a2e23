#!/bin/sh
# `--window --translate es` translates the text inside the page's images too: an English page
# whose picture shows "The red house" only as pixels shows, in the browser's window (read by
# OCR on the X server's screen), the picture's text in Spanish laid over the picture, and no
# longer the English words. Run under an X server (under-xvfb.sh); skipped without xdotool, xwd
# or tesseract, or without Apertium's English to Spanish pair.
set -u
browser="$1"
profile="$2"
. "$(dirname "$0")/window-test.sh"
window_test_home "$profile"
[ -e /usr/share/apertium/modes/eng-spa.mode ] || { echo "Apertium's English to Spanish pair is not installed: skipped"; exit 77; }

page='<html><body style="margin:40px"><h1>A walk in the old town</h1>
<p>The old town has narrow streets and small shops. People walk there every day and buy bread in the morning.</p>
<img id="sign" alt="">
<canvas id="c" width="520" height="120"></canvas>
<script>const c=document.getElementById("c"),g=c.getContext("2d");g.fillStyle="#fff";g.fillRect(0,0,520,120);
g.fillStyle="#000";g.font="bold 56px sans-serif";g.fillText("The red house",20,80);
document.getElementById("sign").src=c.toDataURL();c.remove();</script></body></html>'
encoded=$(printf '%s' "$page" | base64 -w0)
# A person who reads Spanish (the target must be one of their languages).
LANG=es_ES.UTF-8 LANGUAGE=es:en "$browser" --profile "$profile" --window --translate es "data:text/html;base64,$encoded" > "$profile/browser.log" 2>&1 &
browser_pid=$!
trap 'kill $browser_pid 2>/dev/null' EXIT
fail() { echo "$1 $(cat "$profile/browser.log")"; exit 1; }
shown=""
tries=0
while [ "$tries" -lt 60 ]; do
  sleep 1
  kill -0 "$browser_pid" 2>/dev/null || fail "the browser ended early:"
  window_picture root "$profile/screen.ppm" || fail "no picture of the screen"
  shown=$(tesseract "$profile/screen.ppm" - 2>/dev/null)
  case "$shown" in *"casa roja"*) break ;; esac
  tries=$((tries + 1))
done
case "$shown" in *"casa roja"*) ;; *) fail "the picture's text is not translated in the window: $shown" ;; esac
case "$shown" in *"red house"*) fail "the English text of the picture still shows: $shown" ;; esac
case "$shown" in *"ciudad vieja"*|*"paseo"*) ;; *) fail "the page's text is not translated: $shown" ;; esac
echo "the window shows the picture's text translated"
