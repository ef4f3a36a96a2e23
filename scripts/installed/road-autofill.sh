#!/bin/sh
# The installed browser fills a saved account into a sign-in page on loopback: an account
# saved with lumora-passwords for the page's origin reaches the page's sign-in fields (as the
# page's text, which --text prints, tells), never the newsletter field beside them, and the
# browser prints no password of its own.
. "$(dirname "$0")/common.sh"
. "$here/pages-windows.sh"
need_tools python3 chromium

mkdir -p "$work/site"
# The page's own script writes what its fields hold into its text as they change.
cat > "$work/site/index.html" <<'PAGE'
<!DOCTYPE html><meta charset=utf-8><title>Road Shop</title>
<form id=login method=post><input name=email type=email placeholder=Email><input name=password type=password placeholder=Password><button>Sign in</button></form>
<form id=news><input name=address type=email placeholder="Our newsletter"><button>Subscribe</button></form><p id=out></p>
<script>const say = () => out.textContent = `page sees user=[${login.email.value}] password=[${login.password.value}] newsletter=[${news.address.value}]`;
document.addEventListener('input', say); say();</script>
PAGE
serve_folder "$work/site"

echo 'Road-Fill-Pw-7' | run lumora-passwords add "$served" alice@example.com --title Shop >/dev/null \
  || fail "lumora-passwords add did not save the account"
status=0
run /usr/bin/env TMPDIR="$engine_tmp" LUMORA_BROWSER_LOAD_DEADLINE=20 "$prefix/bin/lumora-browser" --headless --text --fill "$served/" \
  >"$work/browser.out" 2>"$work/browser.err" || status=$?
[ $status -eq 0 ] || fail "lumora-browser --fill exited $status: $(cat "$work/browser.out"; tail -n 5 "$work/browser.err")"
grep -q '^AutoFill: filled the saved account "alice@example.com" into the sign-in form' "$work/browser.out" \
  || fail "the browser did not report the fill: $(cat "$work/browser.out")"
grep -q 'page sees user=\[alice@example.com\] password=\[Road-Fill-Pw-7\] newsletter=\[\]' "$work/browser.out" \
  || fail "the page's fields do not hold the saved account: $(cat "$work/browser.out")"
! cat "$work/browser.out" "$work/browser.err" | grep -v 'page sees user=' | grep -q 'Road-Fill-Pw-7' \
  || fail "the browser printed the password"
echo ok
