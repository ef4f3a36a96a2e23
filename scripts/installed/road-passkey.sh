#!/bin/sh
# A page in the installed browser registers a passkey and signs in with it, on a private X
# server (Xvfb): a relying party on loopback (the browser tests' passkey-site.py, which checks
# both with python3-fido2) serves a page on http://localhost that calls
# navigator.credentials.create() and then .get(). The calls reach the authentication agent
# (Keyminder, started on demand from the prefix), whose sheets "Create Passkey" and "Sign In"
# are answered from the keyboard; the relying party verifies the registration and the sign-in,
# and lumora-passwords lists the passkey the agent made, marked [passkey]; the password manager's
# window, unlocked with the login password, shows it on its Passkeys tile.
. "$(dirname "$0")/common.sh"
. "$here/pages-windows.sh"
need_tools python3 chromium Xvfb xdotool xwd tesseract
/usr/bin/python3 -c 'import fido2.server' 2>/dev/null || fail "python3-fido2 is not installed (scripts/packages.txt lists its package)"
site="$here/../../Hosts/Browser/Tests/passkey-site.py"
[ -r "$site" ] || fail "no relying party at $site"

rp_log="$work/relying-party.log"
: >"$rp_log"
background site /usr/bin/python3 "$site" "$work/rp-port" "$rp_log"
within 20 test -s "$work/rp-port" || fail "the relying party did not start: $(cat "$work/site-python3.log")"
port=$(cat "$work/rp-port")
start_x_server
export DISPLAY="$display"
background main /usr/bin/env TMPDIR="$engine_tmp" DISPLAY="$display" QT_QPA_PLATFORM=xcb LUMORA_BROWSER_LOAD_DEADLINE=20 \
  "$prefix/bin/lumora-browser" --window "http://localhost:$port/"
log="$work/main-env.log"
said() { grep -q "$1" "$rp_log"; }
sheet() { window=$(/usr/bin/xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1); [ -n "$window" ]; }
# The sheet's first button (Create Passkey; the first passkey offered) holds the focus.
answer() {
  /usr/bin/xdotool windowfocus --sync "$window" 2>/dev/null || /usr/bin/xdotool windowfocus "$window"
  /usr/bin/xdotool key --window "$window" space
}
why() { echo "relying party: $(tr '\n' ';' <"$rp_log") browser: $(grep -v ' info\| default' "$log" | tail -n 8 | tr '\n' ';')"; }

within 60 sheet "Create Passkey" || fail "the agent's Create Passkey sheet did not open: $(why)"
read_window "$window" "$work/create.ppm" && echo "$text" | grep -q 'carol@localhost' || fail "the sheet does not name the account; OCR read: $text"
answer
within 30 said '^registered localhost ' || fail "the relying party did not verify the registration: $(why)"
within 30 sheet "Sign In" || fail "the agent's Sign In sheet did not open: $(why)"
answer
within 30 said '^signed-in localhost carol@localhost$' || fail "the relying party did not verify the sign-in: $(why)"
! said '^unverified' || fail "the relying party refused what the browser answered: $(why)"
said '^platform-authenticator true$' || fail "the page heard no platform authenticator: $(why)"

run lumora-passwords list >"$work/list.out" 2>&1 || fail "lumora-passwords list failed: $(cat "$work/list.out")"
grep -q 'localhost  *carol@localhost  *\[passkey\]' "$work/list.out" || fail "the agent's passkey is not listed: $(cat "$work/list.out")"

# The password manager's window, unlocked, counts it on its Passkeys tile, and the tile lists it.
# Only root can give the user a login password for the run (scripts/test.sh does).
[ -n "${LUMORA_ROAD_LOGIN_PASSWORD_FILE:-}" ] && [ -r "$LUMORA_ROAD_LOGIN_PASSWORD_FILE" ] \
  || { echo "LUMORA_ROAD_LOGIN_PASSWORD_FILE names no readable file with the login password of $(id -un)"; exit 77; }
kill $(echo "$_started" | tr ' ' '\n' | sed -n '$p') 2>/dev/null
open_password_manager
unlock_password_manager
tile() { _app_alive; read_window "$window" "$work/unlocked.ppm" && echo "$text" | grep -q 'Passkeys'; }
within 20 tile || fail "the unlocked window shows no Passkeys tile; OCR read: $text"
# The tile is the second of the sidebar's first row.
/usr/bin/xdotool mousemove --window "$window" 160 90 click 1
# Its list holds the site's row (OCR reads the highlighted row's user name poorly).
listed() {
  _app_alive; read_window "$window" "$work/passkeys.ppm" && echo "$text" | grep -q 'No Passkey Selected' && echo "$text" | grep -qw 'localhost'
}
within 20 listed || fail "the Passkeys tile does not list the agent's passkey; OCR read: $text"
echo ok
