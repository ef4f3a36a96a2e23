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
export DISPLAY="$display"
open_password_manager
locked() { _app_alive; read_window "$window" "$work/locked.ppm" && echo "$text" | grep -qw Unlock; }
within 30 locked || fail "the window shows no lock screen; OCR read: $text"
! echo "$text" | grep -qw -e Mailbox -e alice || fail "the saved account shows on the lock screen; OCR read: $text"
unlock_password_manager
unlocked() { _app_alive; read_window "$window" "$work/unlocked.ppm" && echo "$text" | grep -qw Mailbox && echo "$text" | grep -qw alice; }
within 20 unlocked || fail "the unlocked window does not show the saved account; OCR read: $text"
! echo "$text" | grep -qw Unlock || fail "the lock screen still shows beside the account; OCR read: $text"
echo ok
