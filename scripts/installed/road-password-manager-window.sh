#!/bin/sh
# The installed password manager's window, unlocked as a person unlocks it, on a private X
# server (Xvfb): an account saved with lumora-passwords, the app opens on its lock screen
# (which OCR reads, and on which the account does not show), the login password of the user
# running the road is typed into it and Return pressed (the lock screen checks it through
# PAM), the first-run sheet is moved through, and the unlocked window then shows the saved
# account's title and user name.
# The login password is read from the file $LUMORA_ROAD_LOGIN_PASSWORD_FILE (the driver, as
# root, gives the unprivileged user a password for the run); without one it is not taken.
. "$(dirname "$0")/common.sh"
. "$here/pages-windows.sh"
need_tools python3 Xvfb xdotool xwd tesseract
# Only root can give the user a password for the run (scripts/test.sh does, as root): elsewhere
# the road is not taken, which a CI run counts as a failure.
[ -n "${LUMORA_ROAD_LOGIN_PASSWORD_FILE:-}" ] && [ -r "$LUMORA_ROAD_LOGIN_PASSWORD_FILE" ] \
  || { echo "LUMORA_ROAD_LOGIN_PASSWORD_FILE names no readable file with the login password of $(id -un)"; exit 77; }

# On a loopback site: the app fetches the icons of its accounts' sites.
echo 'Road-Window-Pw-5' | run lumora-passwords add http://127.0.0.1:9/ alice --title Mailbox >/dev/null \
  || fail "lumora-passwords add did not save the account"
start_x_server
background main /usr/bin/env TMPDIR="$engine_tmp" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$prefix/bin/lumora-password-manager"
app_pid=${_started##* }
log="$work/main-env.log"
alive() { kill -0 "$app_pid" 2>/dev/null || fail "the password manager ended: $(tail -n 20 "$log")"; }
find_window() {
  alive
  window=$(/usr/bin/xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | tail -n 1)
  [ -n "$window" ]
}
export DISPLAY="$display"
within 60 find_window || fail "the password manager opened no window: $(tail -n 20 "$log")"
locked() { alive; read_window "$window" "$work/locked.ppm" && echo "$text" | grep -qw Unlock; }
within 30 locked || fail "the window shows no lock screen; OCR read: $text"
! echo "$text" | grep -qw -e Mailbox -e alice || fail "the saved account shows on the lock screen; OCR read: $text"

/usr/bin/xdotool windowfocus --sync "$window" 2>/dev/null || /usr/bin/xdotool windowfocus "$window"
tr -d '\n' <"$LUMORA_ROAD_LOGIN_PASSWORD_FILE" | /usr/bin/xdotool type --delay 20 --file -
/usr/bin/xdotool key Return
# Unlocked the first time, the app shows its first-run sheet, a window of its own over the
# main one: welcome, then the steps that apply here, each moved on from with its default
# button (Return), until the sheet is gone.
sheet() { alive; sheet=$(/usr/bin/xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$window" | tail -n 1); [ -n "$sheet" ]; }
within 30 sheet || fail "the window did not unlock: no first-run sheet (app: $(tail -n 5 "$log"))"
welcome() { read_window "$sheet" "$work/welcome.ppm" && echo "$text" | grep -qw Welcome; }
within 20 welcome || fail "the first-run sheet does not welcome; OCR read: $text"
steps=0
while sheet; do
  steps=$((steps + 1))
  [ $steps -le 8 ] || fail "the first-run sheet does not end; OCR read: $(read_window "$sheet" "$work/sheet.ppm"; echo "$text")"
  /usr/bin/xdotool windowfocus --sync "$sheet" 2>/dev/null || /usr/bin/xdotool windowfocus "$sheet"
  /usr/bin/xdotool key --window "$sheet" Return
  sleep 1
done
unlocked() { alive; read_window "$window" "$work/unlocked.ppm" && echo "$text" | grep -qw Mailbox && echo "$text" | grep -qw alice; }
within 20 unlocked || fail "the unlocked window does not show the saved account; OCR read: $text"
! echo "$text" | grep -qw Unlock || fail "the lock screen still shows beside the account; OCR read: $text"
echo ok
