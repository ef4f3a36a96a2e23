#!/bin/sh
# A site's passkey request in the installed browser, on a private X server (Xvfb): a passkey
# for 127.0.0.1 imported with lumora-passwords (a credential exchange document with a fresh
# P-256 key), `lumora-browser --window --passkey-request` over a page on loopback opens the
# credential picker, "Sign In", over it (which OCR reads). Continue with a wrong account
# password on standard input releases nothing and leaves the picker; Continue again with the
# login password of the user running the road chooses the passkey, and the browser prints
# `Passkeys: chose USER`. The browser answers from the password store itself: the
# authentication agent (Keyminder) is not asked, and no installed program asks it for a
# passkey. The login password is read from the file $LUMORA_ROAD_LOGIN_PASSWORD_FILE.
. "$(dirname "$0")/common.sh"
. "$here/pages-windows.sh"
need_tools python3 chromium openssl Xvfb xdotool xwd tesseract
[ -n "${LUMORA_ROAD_LOGIN_PASSWORD_FILE:-}" ] && [ -r "$LUMORA_ROAD_LOGIN_PASSWORD_FILE" ] \
  || fail "LUMORA_ROAD_LOGIN_PASSWORD_FILE names no readable file with the login password of $(id -un)"

b64url() { base64 -w0 | tr '+/' '-_' | tr -d '='; }
key=$(/usr/bin/openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -outform DER 2>/dev/null | b64url)
[ -n "$key" ] || fail "openssl made no key"
cat > "$work/passkey.cxf" <<DOC
{"version": {"major": 1, "minor": 0}, "exporterRpId": "road.example", "exporterDisplayName": "Road", "timestamp": 820522669,
 "accounts": [{"id": "cm9hZA", "username": "", "email": "", "collections": [], "items": [{"id": "AQID", "creationAt": 820522669,
  "modifiedAt": 820522669, "title": "Road Shop", "scope": {"urls": ["http://127.0.0.1/"], "androidApps": []},
  "credentials": [{"type": "passkey", "credentialId": "$(printf 'road-passkey-1' | b64url)", "rpId": "127.0.0.1",
   "username": "carol@example.com", "userDisplayName": "Carol", "userHandle": "$(printf 'carol' | b64url)", "key": "$key"}]}]}]}
DOC
run lumora-passwords import "$work/passkey.cxf" >"$work/import.out" 2>&1 || fail "lumora-passwords import: $(tail -n 3 "$work/import.out")"
run lumora-passwords list >"$work/list.out" 2>/dev/null || fail "lumora-passwords list failed"
grep -q '127\.0\.0\.1 .*carol@example.com' "$work/list.out" || fail "the imported passkey is not listed: $(cat "$work/list.out")"

mkdir -p "$work/site"
printf '%s' '<!doctype html><title>Road Shop</title><p>Sign in with a passkey</p>' >"$work/site/index.html"
serve_folder "$work/site"
start_x_server
# What the person types when asked: a wrong password first, then the right one.
{ echo 'Not-The-Login-Password-9'; cat "$LUMORA_ROAD_LOGIN_PASSWORD_FILE"; echo; } >"$work/typed"
background main /bin/sh -c 'exec "$@" <"$0"' "$work/typed" /usr/bin/env TMPDIR="$engine_tmp" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  LUMORA_BROWSER_LOAD_DEADLINE=20 "$prefix/bin/lumora-browser" --window --passkey-request "$served/"
browser_pid=${_started##* }
log="$work/main-sh.log"
export DISPLAY="$display"
alive() { kill -0 "$browser_pid" 2>/dev/null || fail "the browser ended: $(grep -v ' info' "$log" | tail -n 20)"; }
picker() { alive; window=$(/usr/bin/xdotool search --onlyvisible --name '^Sign In$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
within 60 picker || fail "no credential picker opened: $(grep -v ' info' "$log" | tail -n 20)"
offers() { read_window "$window" "$work/picker.ppm" && echo "$text" | grep -q 'carol@example.com'; }
within 20 offers || fail "the picker does not offer the passkey; OCR read: $text"
# Continue, the default button, by its key.
press_continue() {
  /usr/bin/xdotool windowfocus --sync "$window" 2>/dev/null || /usr/bin/xdotool windowfocus "$window"
  /usr/bin/xdotool key --window "$window" Return
}
chosen() { grep -q 'Passkeys: the credential "carol@example.com" was chosen' "$log"; }
press_continue
sleep 3
! chosen || fail "the passkey was chosen though the account password given was wrong (or none was asked for)"
picker || fail "a wrong account password closed the picker"
press_continue
within 20 chosen || fail "the passkey was not chosen with the login password: $(grep -v ' info' "$log" | tail -n 10)"
within 10 grep -q '^Passkeys: chose carol@example.com$' "$log" || fail "the browser did not print the choice: $(grep '^Passkeys' "$log")"
! grep -qF -f "$LUMORA_ROAD_LOGIN_PASSWORD_FILE" "$log" || fail "the browser printed the login password"
echo ok
