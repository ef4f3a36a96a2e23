#!/bin/sh
# Hides an element of a served page, lists what is hidden on the site, and shows it again with
# --unhide and --unhide-all; a point over the page's root or body, or over the empty part of a
# frame of another site, hides nothing; a hide inside an element already hidden goes on once
# the page took it.
set -u
browser="$1"
profile="$2"
rm -rf "$profile"
# Everything the browser writes stays under the test profile.
export HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_CACHE_HOME="$profile/home/.cache" XDG_DATA_HOME="$profile/home/.local/share"
mkdir -p "$HOME"
site="$profile/site"
mkdir -p "$site"
printf '%s' '<html><body style="margin:0;padding-top:20px"><div id="banner" style="height:100px">Subscribe now!</div><p>The story.</p></body></html>' > "$site/index.html"
# A frame of another site (the same loopback machine by another name): its empty part is the
# frame's own body, never the frame as a whole.
framed="$profile/framed"
mkdir -p "$framed"
printf '%s' '<html><body style="margin:0"><p style="margin:0;height:40px">Inside the frame.</p></body></html>' > "$framed/frame.html"
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$framed" "$profile/frame-port"
frame_server_pid=$serve_folder_pid
frame_page="http://localhost:$serve_folder_port/frame.html"
serve_folder "$site" "$profile/port"
trap 'kill $serve_folder_pid $frame_server_pid 2>/dev/null' EXIT
page="$served/"
printf '%s' "<html><body style=\"margin:0\"><p>The framing page.</p><iframe src=\"$frame_page\" style=\"position:absolute;left:0;top:200px;width:600px;height:300px;border:0\"></iframe></body></html>" > "$site/framing.html"
run() { "$browser" --profile "$profile" "$@"; }

# Over the body's padding and below the body: nothing is picked, nothing kept.
for point in 400,10 400,500; do
  err=$(run --headless --hide "$point" "$page" 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 77 ] && exit 77
  [ "$status" -eq 1 ] || { echo "--hide $point at the root or body: status $status: $err"; exit 1; }
  echo "$err" | grep -q "no element to hide there" || { echo "no refusal for $point: $err"; exit 1; }
done
err=$(run --headless --hide 300,400 "$served/framing.html" 2>&1 >/dev/null)
[ $? -eq 1 ] || { echo "--hide in the frame's empty part did not refuse: $err"; exit 1; }
echo "$err" | grep -q "no element to hide there" || { echo "no refusal in the frame's empty part: $err"; exit 1; }
out=$(run --hidden "$page") || { echo "--hidden failed: $out"; exit 1; }
[ "$out" = "Erasquill: nothing is hidden on 127.0.0.1" ] || { echo "something kept after refused hides: $out"; exit 1; }

# The banner is hidden, listed, and gone from the site's pages.
run --headless --hide 400,50 "$page" >/dev/null 2>&1 || { echo "the banner was not hidden"; exit 1; }
# Its text too short to compare, the banner is known by the text of its picture: the edit the
# run keeps holds it.
grep -rqs '"imageAnalysisText":"Subscribe now!"' "$profile/Erasquill" || { echo "the edit lacks the banner's picture text: $(cat "$profile"/Erasquill/* 2>&1)"; exit 1; }
out=$(run --hidden "$page") || exit 1
[ "$out" = "Erasquill: hidden on 127.0.0.1: #banner" ] || { echo "not listed: $out"; exit 1; }
out=$(run --headless --text "$page" 2>/dev/null) || exit 1
echo "$out" | grep -q "The story." || { echo "no page text: $out"; exit 1; }
case "$out" in *"Subscribe now!"*) echo "the hidden banner shows: $out"; exit 1 ;; esac

# A selector nothing is hidden as is an error; the banner's own shows it again.
err=$(run --headless --unhide '#story' "$page" 2>&1 >/dev/null) && { echo "--unhide of nothing succeeded"; exit 1; }
echo "$err" | grep -q "nothing is hidden on 127.0.0.1 as #story" || { echo "no error for #story: $err"; exit 1; }
out=$(run --headless --unhide '#banner' --text "$page" 2>/dev/null) || { echo "--unhide failed: $out"; exit 1; }
echo "$out" | grep -q "^Erasquill: shown again on 127.0.0.1: #banner\$" || { echo "not reported: $out"; exit 1; }
echo "$out" | grep -q "Subscribe now!" || { echo "the banner is still hidden: $out"; exit 1; }
[ "$(run --hidden "$page")" = "Erasquill: nothing is hidden on 127.0.0.1" ] || { echo "still listed after --unhide"; exit 1; }

# Hidden again, then everything on the site shown again at once.
run --headless --hide 400,50 "$page" >/dev/null 2>&1 || exit 1
out=$(run --headless --unhide-all --text "$page" 2>/dev/null) || { echo "--unhide-all failed: $out"; exit 1; }
echo "$out" | grep -q "Subscribe now!" || { echo "the banner is still hidden after --unhide-all: $out"; exit 1; }
[ "$(run --hidden "$page")" = "Erasquill: nothing is hidden on 127.0.0.1" ] || { echo "still listed after --unhide-all"; exit 1; }

# An element with no identifier of its own is found by the page's structure: the engine leaves
# it out of the next load of the page from its start.
printf '%s' '<html><body style="margin:0"><p style="margin:0;height:40px">The story.</p><div style="height:100px">Win a prize today!</div></body></html>' > "$site/promo.html"
run --headless --hide 400,90 "$served/promo.html" >/dev/null 2>&1 || { echo "the promotion was not hidden"; exit 1; }
out=$(run --headless --text "$served/promo.html" 2>/dev/null) || exit 1
echo "$out" | grep -q "The story." || { echo "no page text: $out"; exit 1; }
case "$out" in *"Win a prize"*) echo "the hidden promotion shows from the load on: $out"; exit 1 ;; esac

# An element inside one already hidden adds nothing to what the page leaves unpainted: the run
# still goes on once the page took that hide, not at the hide's deadline. (On the other site,
# which no edit of the pages above reaches.)
nested="${frame_page%frame.html}nested.html"
printf '%s' '<html><body style="margin:0"><p style="margin:0;height:40px">The story.</p><div id="box" style="position:fixed;left:0;top:100px;width:600px;height:200px">Members only<div id="inner" style="visibility:visible;height:100px">Join us!</div></div></body></html>' > "$framed/nested.html"
run --headless --hide 400,270 "$nested" >/dev/null 2>&1 || { echo "the box was not hidden"; exit 1; }
err=$(run --headless --hide 400,150 "$nested" 2>&1 >/dev/null) || { echo "the element inside the hidden box was not hidden: $err"; exit 1; }
case "$err" in *"did not take the hide"*) echo "the hide inside the hidden box waited for its deadline: $err"; exit 1 ;; esac
out=$(run --hidden "$nested") || exit 1
[ "$out" = "$(printf 'Erasquill: hidden on localhost: #box\nErasquill: hidden on localhost: #inner')" ] || { echo "not both listed: $out"; exit 1; }
rm -rf "$profile"
