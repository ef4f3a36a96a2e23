#!/bin/sh
# Two accounts saved with lumora-passwords for a sign-in page served on 127.0.0.1: --fill lists
# them, --account chooses one and its values reach the page's sign-in fields (the page's own
# script writes what its fields hold into its text, which --text prints), never the newsletter
# form beside it; an account the store does not have fills nothing.
set -u
browser="$1"
passwords="$2"
home="$3"
rm -rf "$home"
mkdir -p "$home/site"
export HOME="$home/home" XDG_CONFIG_HOME="$home/home/.config" XDG_CACHE_HOME="$home/home/.cache" XDG_DATA_HOME="$home/home/.local/share"
mkdir -p "$HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }

cat > "$home/site/index.html" <<'EOF'
<!DOCTYPE html><html><head><meta charset=utf-8><title>Example Shop</title></head><body>
<form id=login action=/session method=post><label for=user>Email</label><input id=user name=email type=email>
<label for=pass>Password</label><input id=pass name=password type=password><button>Sign in</button></form>
<form id=newsletter action=/subscribe><label for=news>Get our newsletter</label><input id=news name=email type=email><button>Subscribe</button></form>
<p id=out></p>
<script>
const show = () => { document.getElementById('out').textContent = 'page sees user=[' + document.getElementById('user').value +
  '] password=[' + document.getElementById('pass').value + '] newsletter=[' + document.getElementById('news').value + ']'; };
document.addEventListener('input', show); show();
</script></body></html>
EOF
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$home/site" "$home/port"
site="$served"

echo 'Alice-Fill-Pw-1' | "$passwords" add "$site" alice@example.com >/dev/null || fail "alice not saved"
echo 'Bob-Fill-Pw-2' | "$passwords" add "$site" bob@example.com >/dev/null || fail "bob not saved"

# Two accounts and no choice: both are listed, nothing is filled, no password is printed.
out=$("$browser" --profile "$home/profile" --headless --text --fill "$site/")
status=$?
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 0 ] || fail "--fill failed: $status: $out"
echo "$out" | grep -q '^AutoFill: saved account "alice@example.com" for 127.0.0.1$' || fail "alice not listed: $out"
echo "$out" | grep -q '^AutoFill: saved account "bob@example.com" for 127.0.0.1$' || fail "bob not listed: $out"
echo "$out" | grep -q 'page sees user=\[\] password=\[\] newsletter=\[\]' || fail "filled without a choice: $out"
case "$out" in *Fill-Pw*) fail "a password was printed: $out" ;; esac

# The chosen account reaches the sign-in fields only.
out=$("$browser" --profile "$home/profile" --headless --text --fill --account bob@example.com "$site/") || fail "--account failed: $out"
echo "$out" | grep -q '^AutoFill: filled the saved account "bob@example.com" into the sign-in form' || fail "no fill reported: $out"
echo "$out" | grep -q 'page sees user=\[bob@example.com\] password=\[Bob-Fill-Pw-2\] newsletter=\[\]' || fail "the page's fields: $out"
echo "$out" | grep '^AutoFill:' | grep -q 'Fill-Pw' && fail "the host printed a password: $out"

# An account the store does not have for the site fills nothing and says so.
err=$("$browser" --profile "$home/profile" --headless --fill --account carol@example.com "$site/" 2>&1) && fail "filled an unknown account: $err"
echo "$err" | grep -q 'no saved account for this page' || fail "no refusal: $err"
rm -rf "$home"
exit 0
