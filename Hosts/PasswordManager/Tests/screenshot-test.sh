#!/bin/sh
# Saves fifty accounts with lumora-passwords in a fresh home, opens the password manager on them
# in a real X server (Xvfb) at 1280x800, checks that its lists reach the bottom and no icon place
# is blank, saves the window as a picture and reads it back with OCR: the
# sidebar's tiles, two account titles and user names, and the menu bar must be on screen.
# Exits 77 (skipped) only when Xvfb is not installed.
set -eu
cli="$1"
app="$2"
home="$3"
command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
command -v tesseract >/dev/null 2>&1 || { echo "FAIL: tesseract is not installed" >&2; exit 1; }
rm -rf "$home"
mkdir -p "$home"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*" >&2; exit 1; }

echo 'Shot-Test-Password-1' | "$cli" add mail.example alice --title Mailbox >/dev/null
echo 'Shot-Test-Password-2' | "$cli" add shop.example bob --title Grocer >/dev/null
# Enough accounts to fill the list past the window's bottom.
i=3
while [ $i -le 50 ]; do
  echo "Shot-Test-Password-$i" | "$cli" add "site$i.example" "user$i" --title "Site$i" >/dev/null
  i=$((i + 1))
done

shot="$home/window.png"
# A 1280x800 screen, drawn at twice the size (QT_SCALE_FACTOR), which OCR reads reliably.
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2560x1600x24" "$app" "$shot" || fail "the app did not run or its window is wrong (above)"
[ -s "$shot" ] || fail "no screenshot"
# The window is drawn at twice the size (QT_SCALE_FACTOR), which OCR reads reliably.
# One thread: the OCR engine is many times slower when its threads compete with a build.
text=$(OMP_THREAD_LIMIT=1 tesseract "$shot" - 2>/dev/null) || fail "OCR failed"
echo "$text" > "$home/window.txt"
# "File" and "Help" are titles of the menu bar built from the app's commands.
for expected in All Passkeys Codes Wi-Fi Mailbox Grocer alice bob File Help; do
  echo "$text" | grep -q -w "$expected" || fail "\"$expected\" is not in the window (OCR text in $home/window.txt, picture in $shot)"
done
echo ok
