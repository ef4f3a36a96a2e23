#!/bin/sh
# Passkeys in a page of the real engine, as a person meets them: a loopback relying party
# (passkey-site.py, verified with python-fido2) registers a passkey from a page on
# http://localhost and then signs in with it. The page's calls reach the authentication agent,
# started on demand; its sheet ("Create Passkey", then "Sign In") is answered with xdotool where
# OCR reads its buttons. The same passkey is listed by lumora-passwords. A page of another
# origin that names localhost as its relying party, and a frame of another origin, are refused
# without a sheet; a registration that requires verification asks for the login password on the
# sheet (a wrong one refuses); Cancel on the sheet rejects the page's promise with NotAllowedError. The
# browser's own picker (--passkey-request) offers the passkey too, prints the choice at once
# and exits 1 when cancelled. Run
# under an X server (under-xvfb.sh); skipped without xdotool, xwd, tesseract or python3-fido2.
set -u
browser="$1"
passwords="$2"
work="$3"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window-test.sh"
window_test_home "$work"
/usr/bin/python3 -c 'import fido2.server' 2>/dev/null || { echo "python3-fido2 is not installed: skipped"; exit 77; }
# The agent the browser starts finds its socket and its store under this private home only.
export LUMORA_IPC_DIR="$work/sockets"
mkdir -p "$LUMORA_IPC_DIR"
chmod 700 "$LUMORA_IPC_DIR"
log="$work/site.log"
: >"$log"
fail() {
  echo "FAIL: $*" >&2
  echo "--- relying party:" >&2; cat "$log" >&2
  echo "--- browser:" >&2; grep -v ' info\| default' "$work/browser.out" 2>/dev/null | tail -n 30 >&2
  exit 1
}
within() { # within SECONDS COMMAND...: true once COMMAND is, polled every half second
  limit=$(($1 * 2)); shift
  while [ "$limit" -gt 0 ]; do "$@" && return 0; sleep 0.5; limit=$((limit - 1)); done
  return 1
}
browser_pid=
stop_browser() {
  [ -n "$browser_pid" ] && kill "$browser_pid" 2>/dev/null && wait "$browser_pid" 2>/dev/null
  browser_pid=
}
# The agent and its sheet were started for this test: they are the agent's programs whose
# sockets directory is this test's.
stop_agent() {
  for dir in /proc/[0-9]*; do
    case $(readlink "$dir/exe" 2>/dev/null) in */Keyminder | */KeyminderSheet) ;; *) continue ;; esac
    { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qx "LUMORA_IPC_DIR=$LUMORA_IPC_DIR" && kill "${dir#/proc/}" 2>/dev/null
  done
  return 0
}
/usr/bin/python3 "$here/passkey-site.py" "$work/port" "$log" &
site_pid=$!
trap 'stop_browser; kill $site_pid 2>/dev/null; stop_agent' EXIT
within 20 test -s "$work/port" || fail "the relying party did not start"
port=$(cat "$work/port")

open_page() {
  stop_browser
  LUMORA_BROWSER_LOAD_DEADLINE=20 "$browser" --profile "$work/profile" --window "$1" >"$work/browser.out" 2>&1 &
  browser_pid=$!
}
sheet() { # sheet TITLE: the agent's sheet window of that title, in $window
  window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  [ -n "$window" ]
}
press() { # press WORDS: clicks the words OCR reads in the sheet $window
  window_picture "$window" "$work/sheet.ppm" || return 1
  at=$(window_words_at "$work/sheet.ppm" "$1" last) || return 1
  xdotool mousemove --window "$window" ${at% *} ${at#* } click 1
}
logged() { grep -q "$1" "$log"; }

# Registration, then a sign-in with the passkey made, both verified by the relying party.
open_page "http://localhost:$port/"
within 60 sheet "Create Passkey" || fail "no Create Passkey sheet opened"
within 10 press "Create Passkey" || fail "the sheet's Create Passkey button was not found"
within 20 logged '^registered localhost ' || fail "the relying party did not verify the registration"
within 30 sheet "Sign In" || fail "no Sign In sheet opened"
within 10 press "carol@localhost" || fail "the sheet does not offer carol@localhost"
within 20 logged '^signed-in localhost carol@localhost$' || fail "the relying party did not verify the sign-in"
logged '^platform-authenticator true$' || fail "the page heard no platform authenticator"
! logged '^unverified' || fail "the relying party refused an answer"
stop_browser

# The passkey is one of the saved accounts.
"$passwords" list >"$work/list.out" 2>&1 || fail "lumora-passwords list failed: $(cat "$work/list.out")"
grep -q 'localhost  *carol@localhost  *\[passkey\]' "$work/list.out" || fail "the passkey is not listed: $(cat "$work/list.out")"

# The browser's own credential picker for the site offers the same passkey; choosing it prints
# the choice at once, while the window is still open, and a cancel ends the run with status 1.
open_picker() {
  stop_browser
  LUMORA_BROWSER_LOAD_DEADLINE=20 "$browser" --profile "$work/profile" --window --passkey-request "http://localhost:$port/plain" \
    >"$work/browser.out" 2>&1 </dev/null &
  browser_pid=$!
}
said() { grep -q "$1" "$work/browser.out"; }
exited() { ! kill -0 "$browser_pid" 2>/dev/null; }
open_picker
within 60 sheet "Sign In" || fail "--passkey-request opened no credential picker"
within 20 said '^Passkeys: the credential picker offers 1 saved credential(s) for localhost' || fail "the picker does not offer the agent's passkey"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key --window "$window" Return
within 20 said '^Passkeys: chose carol@localhost$' || fail "the choice was not printed while the browser runs"
exited && fail "the browser ended after the choice"
open_picker
within 60 sheet "Sign In" || fail "--passkey-request opened no credential picker the second time"
within 10 press "Cancel" || fail "the picker's Cancel button was not found"
within 20 exited || fail "the browser went on running after the request was cancelled"
wait "$browser_pid"
status=$?
browser_pid=
[ "$status" -eq 1 ] || fail "a cancelled passkey request ended with status $status, not 1"
said 'the passkey request was cancelled' || fail "the browser did not say the request was cancelled"

# Another origin naming localhost as its relying party is refused, without a sheet.
open_page "http://127.0.0.1:$port/signin?rp=localhost"
within 30 logged '^failed /signin get SecurityError$' || fail "another origin's request for localhost was not refused with SecurityError"
! sheet "Sign In" || fail "a sheet opened for another origin's request"
stop_browser

# A frame of another origin than the page's is refused.
open_page "http://localhost:$port/frame?src=http://127.0.0.1:$port/signin"
within 30 logged '^failed /signin get NotAllowedError$' || fail "a frame of another origin was not refused with NotAllowedError"
! sheet "Sign In" || fail "a sheet opened for a frame of another origin"
stop_browser

# The engine's own credentials, taken from a frame the page makes itself, answer nothing either.
open_page "http://localhost:$port/bypass"
within 30 logged '^failed /bypass create NotAllowedError$' || fail "a request through a frame's own credentials was not refused"
! logged '^bypass answered' || fail "a request through a frame's own credentials was answered"
stop_browser

# A registration that requires the person's verification has the sheet ask for the login
# password in its window; a wrong one rejects the page's promise.
open_page "http://localhost:$port/verified"
within 60 sheet "Create Passkey" || fail "no Create Passkey sheet opened for the verified registration"
within 10 press "Create Passkey" || fail "the sheet's Create Passkey button was not found"
within 30 sheet "Login Password" || fail "the sheet did not ask for the login password"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool type --window "$window" 'Not-The-Login-Password-9'
within 10 press "Continue" || fail "the password sheet's Continue button was not found"
within 30 logged '^failed /verified create NotAllowedError$' || fail "a wrong login password did not reject the page's promise"
[ "$(grep -c '^registered localhost ' "$log")" -eq 1 ] || fail "a passkey was registered without the person's verification"
stop_browser

# Cancel on the sheet rejects the page's promise.
open_page "http://localhost:$port/register"
within 60 sheet "Create Passkey" || fail "no Create Passkey sheet opened for the second registration"
within 10 press "Cancel" || fail "the sheet's Cancel button was not found"
within 20 logged '^failed /register create NotAllowedError$' || fail "Cancel did not reject the page's promise with NotAllowedError"
stop_browser
echo ok
