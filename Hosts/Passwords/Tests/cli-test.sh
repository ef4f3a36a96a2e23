#!/bin/sh
# Drives lumora-passwords through a store in a fresh home: add, list, change, delete, recover.
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
fail() { echo "FAIL: $*" >&2; exit 1; }

echo 'Cli-Test-Password-1' | "$cli" add example.com alice --title Mail >"$home/added"
echo 'Cli-Test-Password-2' | "$cli" add shop.example bob >>"$home/added"
# A refused save says why, on every road to a refusal.
refused() {
  printf '%s\n' "$3" | "$cli" add "$1" "$2" 2>"$home/err" >/dev/null && fail "saved what should be refused: $1 $2"
  grep -q "the account was not saved: $4" "$home/err" || fail "the refusal of $1 $2 does not say '$4': $(cat "$home/err")"
}
refused example.com alice x 'An account with this user name already exists for this website.'
refused 'not a site' alice x 'The website is not valid.'
refused fresh.example alice '' 'The password is empty.'
# Two accounts saved, two rows: a list shows each account once, as add showed it (add prints
# only its own row).
"$cli" list >"$home/listed"
cmp -s "$home/added" "$home/listed" || fail "list does not show the two accounts once each as added: $(cat "$home/listed")"
"$cli" list | grep -q 'Mail .*alice' || fail "list lacks alice"
id=$("$cli" list --search shop | awk '{print $1}')
[ -n "$id" ] || fail "search found nothing"
"$cli" show "$id" | grep -q 'password:  \*\*\*\*\*\*\*\*' || fail "show revealed the password unasked"
"$cli" show "$id" --reveal | grep -q 'Cli-Test-Password-2' || fail "show --reveal"
# Showing skips the crypto library's configuration file unless one is named; either way it
# opens the account alike.
if [ -r /etc/ssl/openssl.cnf ]; then
  [ "$(OPENSSL_CONF=/etc/ssl/openssl.cnf "$cli" show "$id" --reveal)" = "$("$cli" show "$id" --reveal)" ] \
    || fail "show differs with the crypto configuration read"
fi
# The identifier is found in either case, and an unknown one says so.
"$cli" show "$(echo "$id" | tr 'A-F' 'a-f')" | grep -q '^user: *bob$' || fail "show by a lower-case identifier"
"$cli" show 0123zzzz 2>"$home/err" >/dev/null && fail "showed an account that does not exist"
grep -q 'no account starts with 0123zzzz' "$home/err" || fail "an unknown identifier is not reported: $(cat "$home/err")"
echo 'Cli-Test-Password-3' | "$cli" change "$id" --password >/dev/null
"$cli" show "$id" | grep -q 'history:   1 earlier' || fail "no history after change"
"$cli" delete "$id" >/dev/null
"$cli" list | grep -q bob && fail "deleted account still listed"
"$cli" list --deleted | grep -q bob || fail "not in Recently Deleted"
"$cli" recover "$id" >/dev/null
"$cli" list | grep -q bob || fail "not recovered"
printf 'Cli-Test-Password-4\nJBSWY3DPEHPK3PXP\n' | "$cli" add codes.example carol --totp >/dev/null
cid=$("$cli" list --codes | awk '{print $1}')
"$cli" code "$cid" | grep -Eq '^[0-9]{6}  \([0-9]+ s left\)$' || fail "no verification code"
if grep -r -a -q -e 'Cli-Test-Password' -e 'JBSWY3DPEHPK3PXP' "$home"; then fail "a secret is readable in the store files"; fi

# The store's files are the owner's alone.
for f in "$home"/data/lumora/vaultring/vaultring.db*; do
  [ "$(stat -c %a "$f")" = 600 ] || fail "$f is not owner-only"
done

count() { "$cli" list | wc -l; }
before=$(count)
# What cannot be stored whole is refused before anything is saved.
printf 'Cli-Test-Password-5\notpauth://totp/Shop%%FF:ann?secret=JBSWY3DPEHPK3PXP\n' | "$cli" add bad-code.example ann 2>/dev/null --totp \
  && fail "an unusable verification-code link was accepted"
printf 'Cli\000Nul\n' | "$cli" add nul.example nul 2>"$home/err" && fail "a password with a NUL byte was accepted"
grep -q 'NUL' "$home/err" || fail "no message about the NUL byte"
head -c 10000000 /dev/zero | tr '\0' 'p' | "$cli" add big.example big 2>"$home/err" && fail "a 10 MB password was accepted"
grep -q 'longer than' "$home/err" || fail "no message about the length"
[ "$(count)" = "$before" ] || fail "a refused add saved something"

# A change that cannot be made says why.
printf '\n' | "$cli" change "$id" --password 2>"$home/err" && fail "an empty password was accepted"
grep -q 'password is empty' "$home/err" || fail "the refusal does not say the password is empty"

# Moves go only into groups that exist.
for group in '../../x' '' 'no-such-group'; do
  "$cli" move "$id" "$group" 2>/dev/null && fail "moved into the unknown group '$group'"
done
"$cli" show "$id" | grep -q '^group:' && fail "the account left the personal passwords"

# New accounts too.
before=$(count)
for group in '../x' '' 'no-such-group'; do
  echo 'Cli-Test-Password-G' | "$cli" add group.example gus --group "$group" 2>"$home/err" \
    && fail "added into the unknown group '$group'"
  grep -q 'no shared group' "$home/err" || fail "the refused add into '$group' does not say why"
done
[ "$(count)" = "$before" ] || fail "an add into an unknown group saved something"
# What the person typed is shown in a message, not acted on by the terminal: an escape
# sequence and a line break in a group's name come out as text.
echo 'Cli-Test-Password-G' | "$cli" add group.example gus --group "$(printf 'evil\033[2J\nforged line')" 2>"$home/err" \
  && fail "added into a group with control characters"
grep -q 'no shared group "evil\\x1B\[2J\\nforged line"' "$home/err" || fail "the group is not shown escaped: $(cat "$home/err")"
if LC_ALL=C grep -q "$(printf '\033')" "$home/err"; then fail "an escape character reached the terminal"; fi
[ "$(grep -c . "$home/err")" = 1 ] || fail "a line break in the group split the message: $(cat "$home/err")"

# An imported or typed address keeps its port.
echo 'Cli-Test-Password-6' | "$cli" add https://forum.example.com:8443 port >/dev/null
pid=$("$cli" list --search port | awk '{print $1}')
"$cli" show "$pid" | grep -q '^site: *https://forum.example.com:8443$' || fail "the port was lost"

# Codes past 2262: RFC 6238's vector at 20000000000 s (65353130, here its six digits). The
# clock starts 15 s earlier, in the same 30 s period, so that the run has time to finish in it.
if command -v faketime >/dev/null; then
  printf 'Cli-Test-Password-7\nGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n' | "$cli" add rfc.example rfc --totp >/dev/null
  rid=$("$cli" list --search rfc.example | awk '{print $1}')
  # The fake clock is preloaded; a sanitizer build would otherwise refuse to start after it.
  # The sanitizer's allocator must not ask the clock for the time while the fake clock is
  # still finding its own functions (which allocates): the two would wait for each other.
  TZ=UTC ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:allocator_release_to_os_interval_ms=-1" \
    timeout 120 faketime -f '@2603-10-11 11:33:05' "$cli" code "$rid" | grep -q '^353130 ' || fail "wrong code past 2262"
else
  echo "faketime is missing: the code past 2262 is not checked" >&2
fi

# A damaged store is set aside loudly, on every run until the person moves it.
store="$home/data/lumora/vaultring"
cp -p "$store/vaultring.db" "$home/kept.db"
rm -f "$store"/vaultring.db*
head -c 8192 /dev/urandom > "$store/vaultring.db"
"$cli" list >/dev/null 2>"$home/err" && fail "setting a damaged store aside exited 0"
grep -q 'vaultring.db.corrupt-' "$home/err" || fail "the set-aside file is not named"
"$cli" list >/dev/null 2>"$home/err" && fail "the next run was silent"
grep -q 'vaultring.db.corrupt-' "$home/err" || fail "the next run does not name the set-aside file"
mv "$store"/vaultring.db.corrupt-* "$home/"
"$cli" list >/dev/null 2>"$home/err" || fail "a run after the person acted failed"
[ -s "$home/err" ] && fail "a run after the person acted still complains"
echo ok
