#!/bin/sh
# The compact password list of the tray in a real X server (Xvfb), beside the browser showing a
# shop's sign-in page: the list takes the browser as the application whose window is in front,
# asks it for its page, and the picture is read with OCR: the shop's (oldest) account must head
# the list, above the newest other accounts.
#   $1 lumora-passwords  $2 lumora-browser  $3 lumora-password-manager-screenshot  $4 a scratch home
# Exits 77 (skipped) only when Xvfb is not installed or the browser's engine is missing.
xvfb_run="$(cd "$(dirname "$0")/../../.." && pwd)/scripts/xvfb-run.sh"  # a private X server that any number of tests start at once
set -u
cli="$1"
browser="$2"
app="$3"
home="$4"
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
command -v tesseract >/dev/null 2>&1 || { echo "FAIL: tesseract is not installed" >&2; exit 1; }
rm -rf "$home"
mkdir -p "$home/site"
# The session's sockets want a short path: a build tree's is often too long for them.
runtime=$(mktemp -d /tmp/lumora-mini-list.XXXXXX) || { echo "FAIL: no runtime directory" >&2; exit 1; }
chmod 700 "$runtime"
export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$runtime"
mkdir -p "$HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }

cat > "$home/site/index.html" <<'PAGE'
<!DOCTYPE html><html><head><meta charset=utf-8><title>Grocer</title></head><body>
<form action=/session method=post><input name=email type=email><input name=password type=password><button>Sign in</button></form>
</body></html>
PAGE
. "$(dirname "$0")/../../Browser/Tests/serve-folder.sh"
serve_folder "$home/site" "$home/port"
trap 'kill $serve_folder_pid 2>/dev/null; rm -rf "$runtime"' EXIT
# A name of its own (the engine takes every *.localhost for this machine): an address has no
# site to match accounts by.
site=$(echo "$served" | sed 's|127\.0\.0\.1|grocer.localhost|')

# Without the web engine there is no page to serve: skipped.
"$browser" --profile "$home/profile" --headless --text "$site/" >/dev/null 2>&1
[ $? -eq 77 ] && { echo "the browser's engine is missing: skipped"; exit 77; }

# The shop's account is the oldest: only the browser's page can bring it into the short list
# of five, above the six newer ones.
echo 'Mini-Shot-Pw-Shop' | "$cli" add "$site" shopper --title Grocer >/dev/null || fail "the shop's account not saved"
i=1
while [ $i -le 6 ]; do
  echo "Mini-Shot-Pw-$i" | "$cli" add "site$i.example" "user$i" --title "Site$i" >/dev/null || fail "site$i not saved"
  i=$((i + 1))
done

# The browser's record in the user's application registry, as its install ships it: the list
# knows the browser in front by it, and asks it for its page.
mkdir -p "$XDG_DATA_HOME/lumora/applications"
printf '{"bundleIdentifier": "com.zantic.Lumora", "localizedName": "Lumora", "executable": "%s"}\n' "$browser" \
  > "$XDG_DATA_HOME/lumora/applications/com.zantic.Lumora.json"

cat > "$home/run.sh" <<RUN
#!/bin/sh
"$browser" --profile "$home/profile" --window "$site/" >"$home/browser.log" 2>&1 &
browser_pid=\$!
# The browser offers its page to the session once it listens (at most 60 s), and shows the
# page a moment later.
n=0
while [ ! -S "$runtime/lumora/com.zantic.Lumora.currentPage" ] && [ \$n -lt 120 ]; do sleep 0.5; n=\$((n + 1)); done
sleep 2
QT_SCALE_FACTOR=2 "$app" --mini-list "$home/mini-list.png"
status=\$?
kill -TERM \$browser_pid 2>/dev/null
wait \$browser_pid 2>/dev/null
exit \$status
RUN
QT_QPA_PLATFORM=xcb "$xvfb_run" -s "-screen 0 1600x1200x24" sh "$home/run.sh" || fail "the list did not show (browser: $home/browser.log)"
[ -s "$home/mini-list.png" ] || fail "no picture"
text=$(OMP_THREAD_LIMIT=1 tesseract "$home/mini-list.png" - 2>/dev/null) || fail "OCR failed"
# Read again as sparse text, so a row's title beside its site icon is read as a word of its own.
sparse=$(OMP_THREAD_LIMIT=1 tesseract "$home/mini-list.png" - --psm 11 2>/dev/null) || fail "OCR failed"
text="$text
$sparse"
echo "$text" > "$home/mini-list.txt"
for word in Tallykeep Grocer shopper Site6 Site3; do
  echo "$text" | grep -q -w "$word" || fail "\"$word\" is not in the list (OCR text in $home/mini-list.txt, picture in $home/mini-list.png)"
done
# The shop's account comes first: above every other account; the oldest other is left out.
echo "$text" | grep -q -w Site1 && fail "more than five accounts are listed"
first=$(echo "$sparse" | grep -n -w -E "Grocer|Site[0-9]" | head -1)
case "$first" in *Grocer*) ;; *) fail "the page's account does not head the list: $first" ;; esac
echo ok
