#!/bin/sh
# Export a store to an exchange file and import it into a fresh one; a hand-written document
# imports too.
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home/one" "$home/two" "$home/three" "$home/out" "$home/tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }
in_profile() { profile="$1"; shift; XDG_DATA_HOME="$home/$profile/data" XDG_CONFIG_HOME="$home/$profile/config" TMPDIR="$home/tmp" "$cli" "$@"; }

echo 'Exchange-Test-Password-1' | in_profile one add mail.example alice --title Mail --notes 'desk drawer' >/dev/null
printf 'Exchange-Test-Password-2\nJBSWY3DPEHPK3PXP\n' | in_profile one add shop.example bob --totp >/dev/null
in_profile one export "$home/out/export.json" | grep -q '^Exported 2 accounts$' || fail "export did not report two accounts"

# One owner-only file where it was asked for, and the secrets in no other file outside the stores.
[ "$(ls -A "$home/out")" = export.json ] || fail "the export left other files: $(ls -A "$home/out")"
[ "$(stat -c %a "$home/out/export.json")" = 600 ] || fail "the export is not owner-only"
[ -z "$(ls -A "$home/tmp")" ] || fail "the export put files in the temporary folder"
grep -q 'Exchange-Test-Password-2' "$home/out/export.json" || fail "the export lacks a password"

in_profile two import "$home/out/export.json" | grep -q '^Imported 2 items$' || fail "import did not report two items"
in_profile two list | grep -q 'Mail .*alice' || fail "alice did not arrive"
in_profile two list --codes | grep -q 'bob' || fail "bob's verification code did not arrive"
id=$(in_profile two list --search mail | awk '{print $1}')
in_profile two show "$id" --reveal | grep -q 'Exchange-Test-Password-1' || fail "alice's password did not arrive"
in_profile two show "$id" | grep -q 'notes: *desk drawer' || fail "alice's note did not arrive"

# A document written by hand from the format: unknown members and extensions are ignored, a
# passkey arrives as an account of its own.
cat >"$home/out/hand.json" <<'JSON'
{"version": {"major": 1, "minor": 0}, "exporterRpId": "other.example", "exporterDisplayName": "Other",
 "timestamp": 757000000, "futureMember": true,
 "accounts": [{"id": "AQID", "username": "dana", "email": "dana@mail.example", "collections": [],
  "items": [
   {"id": "BAUG", "title": "Forum", "creationAt": 700000000, "modifiedAt": null,
    "scope": {"urls": ["forum.example"], "androidApps": []},
    "credentials": [
     {"type": "basic-auth", "username": {"fieldType": "string", "value": "dana"},
      "password": {"fieldType": "concealed-string", "value": "Hand-Written-Password"}},
     {"type": "totp", "secret": "JBSWY3DPEHPK3PXP", "period": 30, "digits": 6, "algorithm": "sha1"}],
    "extensions": [{"name": "somethingNew", "x": 1}]},
   {"id": "BwgJ", "title": "Passkey", "creationAt": null, "modifiedAt": null,
    "credentials": [{"type": "passkey", "credentialId": "qrvM3Q", "rpId": "keys.example", "username": "dana",
      "userDisplayName": "Dana", "userHandle": "ZGFuYQ", "key": "AQIDBA"}]}]}]}
JSON
in_profile three import "$home/out/hand.json" | grep -q '^Imported 2 items$' || fail "the hand-written document did not import"
in_profile three list | grep -q 'Forum .*dana' || fail "the hand-written login did not arrive"
in_profile three list --codes | grep -q 'dana' || fail "the hand-written verification code did not arrive"
in_profile three list | grep -q 'keys.example' || fail "the hand-written passkey did not arrive"
in_profile three export "$home/out/again.json" >/dev/null
grep -q '"credentialId":"qrvM3Q"' "$home/out/again.json" || fail "the passkey does not travel on"

# One bad credential fails the whole document, and nothing of it is saved.
sed 's/"type": "totp"/"type": "password"/' "$home/out/hand.json" >"$home/out/bad.json"
mkdir -p "$home/four"
in_profile four import "$home/out/bad.json" 2>"$home/err" >/dev/null && fail "a bad document imported"
grep -q 'cannot be imported' "$home/err" || fail "the refusal does not say so: $(cat "$home/err")"
[ -z "$(in_profile four list)" ] || fail "part of a bad document was saved"
echo "exchange road: ok"
