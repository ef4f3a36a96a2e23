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
# Further websites travel and come back as the same websites (the first as the account's site,
# the others beside it).
in_profile two change "$id" --site mail.example --site webmail.example >/dev/null
in_profile two export "$home/out/sites.json" >/dev/null
mkdir -p "$home/six"
in_profile six import "$home/out/sites.json" >/dev/null
sid=$(in_profile six list --search mail | awk '{print $1}')
[ "$(in_profile six show "$sid" | grep -E '^(site|also):' | sed 's/^[a-z]*: *//; s|^https://||' | sort | tr '\n' ' ')" = "$(in_profile two show "$id" | grep -E '^(site|also):' | sed 's/^[a-z]*: *//; s|^https://||' | sort | tr '\n' ' ')" ] \
  || fail "the websites changed on the way: $(in_profile six show "$sid")"

# A document written by hand from the format: unknown members and extensions are ignored, a
# passkey (a P-256 key made for this test) arrives as an account of its own.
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
     {"type": "totp", "secret": "JBSWY3DPEHPK3PXP", "period": 30, "digits": 6, "algorithm": "sha1"},
     {"type": "wifi", "ssid": {"fieldType": "string", "value": "home"}}],
    "extensions": [{"name": "somethingNew", "x": 1}]},
   {"id": "BwgJ", "title": "Passkey", "creationAt": null, "modifiedAt": null,
    "credentials": [{"type": "passkey", "credentialId": "qrvM3Q", "rpId": "keys.example", "username": "dana",
      "userDisplayName": "Dana", "userHandle": "ZGFuYQ",
      "key": "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg2NqdLlFLSYIJZgTXdz8DBe5pDqT_VfLANEsB2UYu0ayhRANCAATVAiUeGiCP9_SvjdezYuMnucvlnzc31r1_SfaIuBgQxtpUS_YsQu05FEfMuXB93TzN-kjjf4qaT63olq0zoqPQ"}]}]}]}
JSON
in_profile three import "$home/out/hand.json" 2>"$home/err" | grep -q '^Imported 2 items$' || fail "the hand-written document did not import"
grep -q '1 credentials of kinds this store does not keep were left out' "$home/err" || fail "the Wi-Fi network left out is not said: $(cat "$home/err")"
in_profile three list | grep -q 'Forum .*dana' || fail "the hand-written login did not arrive"
in_profile three list --codes | grep -q 'dana' || fail "the hand-written verification code did not arrive"
in_profile three list | grep -q 'keys.example' || fail "the hand-written passkey did not arrive"
in_profile three list | grep -q 'keys.example .*dana *\[passkey\]$' || fail "the passkey account is not marked as one: $(in_profile three list)"
! in_profile three list | grep 'Forum' | grep -q 'passkey' || fail "the login is marked as a passkey"
in_profile three export "$home/out/again.json" >/dev/null
[ "$(grep -o '"credentialId":"qrvM3Q"' "$home/out/again.json" | wc -l)" = 1 ] || fail "the passkey does not travel on exactly once"

# One bad credential fails the whole document, and nothing of it is saved.
sed 's/"type": "totp"/"type": "password"/' "$home/out/hand.json" >"$home/out/bad.json"
mkdir -p "$home/four"
in_profile four import "$home/out/bad.json" 2>"$home/err" >/dev/null && fail "a bad document imported"
grep -q 'cannot be imported' "$home/err" || fail "the refusal does not say so: $(cat "$home/err")"
[ -z "$(in_profile four list)" ] || fail "part of a bad document was saved"
# A passkey whose key cannot sign is reported, and the rest of the document is saved.
sed 's/"key": "MIGH[^"]*"/"key": "AQIDBA"/' "$home/out/hand.json" >"$home/out/badkey.json"
mkdir -p "$home/five"
in_profile five import "$home/out/badkey.json" 2>"$home/err" >/dev/null && fail "a passkey without a usable key imported"
grep -q 'the passkey for keys.example was not saved' "$home/err" || fail "the unusable passkey is not reported: $(cat "$home/err")"
in_profile five list | grep -q 'Forum .*dana' || fail "the login beside the unusable passkey was not saved"

# An item without a login or passkey (a note, a verification code alone) is not saved and is
# named; the login beside it is saved, and the import fails.
doc() { printf '{"version": {"major": 1, "minor": 0}, "exporterRpId": "o.example", "exporterDisplayName": "O", "timestamp": 1, "accounts": [{"id": "AQID", "username": "u", "email": "u@o.example", "collections": [], "items": [%s]}]}\n' "$1"; }
login_item='{"id": "AQ", "title": "Kept", "creationAt": null, "modifiedAt": null, "scope": {"urls": ["kept.example"], "androidApps": []}, "credentials": [{"type": "basic-auth", "username": {"fieldType": "string", "value": "kim"}, "password": {"fieldType": "concealed-string", "value": "Kept-Pw-1"}}]}'
note_item='{"id": "Ag", "title": "Locker", "creationAt": null, "modifiedAt": null, "credentials": [{"type": "note", "content": {"fieldType": "string", "value": "code 1234"}}]}'
code_item='{"id": "Aw", "title": "Lone Code", "creationAt": null, "modifiedAt": null, "credentials": [{"type": "totp", "secret": "JBSWY3DPEHPK3PXP", "period": 30, "digits": 6, "algorithm": "sha1"}]}'
doc "$login_item, $note_item, $code_item" >"$home/out/lone.json"
mkdir -p "$home/lone"
in_profile lone import "$home/out/lone.json" >"$home/out/said" 2>"$home/err" && fail "items that were not saved imported without a failure"
grep -q '^Imported 1 item$' "$home/out/said" || fail "the import does not count only the login: $(cat "$home/out/said")"
for title in Locker 'Lone Code'; do
  grep -q "$title was not saved: it holds no login or passkey" "$home/err" || fail "$title is not said to be left out: $(cat "$home/err")"
done
grep -q '2 items were not imported' "$home/err" || fail "the items left out are not counted: $(cat "$home/err")"
[ "$(in_profile lone list | wc -l)" = 1 ] || fail "not exactly the login was saved: $(in_profile lone list)"

# A verification code that cannot make codes, in a login item beside other logins, refuses the
# document whole, before anything is saved.
for bad in '"secret": "!!!not base32!!!", "period": 30, "digits": 6' '"secret": "JBSWY3DPEHPK3PXP", "period": 30, "digits": 0' \
           '"secret": "JBSWY3DPEHPK3PXP", "period": 0, "digits": 6' '"secret": "", "period": 30, "digits": 6'; do
  coded="{\"id\": \"BA\", \"title\": \"Coded\", \"creationAt\": null, \"modifiedAt\": null, \"scope\": {\"urls\": [\"coded.example\"], \"androidApps\": []}, \"credentials\": [{\"type\": \"basic-auth\", \"username\": {\"fieldType\": \"string\", \"value\": \"lee\"}, \"password\": {\"fieldType\": \"concealed-string\", \"value\": \"Coded-Pw-1\"}}, {\"type\": \"totp\", $bad, \"algorithm\": \"sha1\"}]}"
  doc "$login_item, $coded" >"$home/out/badcode.json"
  rm -rf "$home/badcode"; mkdir -p "$home/badcode"
  in_profile badcode import "$home/out/badcode.json" >"$home/out/said" 2>"$home/err" && fail "a malformed verification code ($bad) imported"
  grep -q 'cannot be imported, and nothing of it was saved: the verification code of Coded' "$home/err" || fail "the refusal ($bad) does not say why: $(cat "$home/err")"
  grep -q 'Imported' "$home/out/said" && fail "a refused document ($bad) reports items imported: $(cat "$home/out/said")"
  [ -z "$(in_profile badcode list)" ] || fail "part of a document with a malformed code ($bad) was saved"
done

# The logins of a document are saved in one transaction: a reader never sees part of them,
# and an import killed on the way leaves none or all.
python3 - "$home/out/many.json" <<'PY'
import base64, json, sys
items = [{"id": base64.urlsafe_b64encode(i.to_bytes(2, "big")).decode().rstrip("="), "title": "Many %d" % i, "creationAt": None, "modifiedAt": None, "scope": {"urls": ["many%d.example" % i], "androidApps": []},
          "credentials": [{"type": "basic-auth", "username": {"fieldType": "string", "value": "user%d" % i},
                           "password": {"fieldType": "concealed-string", "value": "Many-Pw-%d" % i}}]} for i in range(1500)]
json.dump({"version": {"major": 1, "minor": 0}, "exporterRpId": "o.example", "exporterDisplayName": "O", "timestamp": 1,
           "accounts": [{"id": "AQID", "username": "u", "email": "u@o.example", "collections": [], "items": items}]}, open(sys.argv[1], "w"))
PY
mkdir -p "$home/many"
echo 'Many-Pw-Before' | in_profile many add before.example first >/dev/null
# In the background as the program itself, so that the kill reaches it.
(XDG_DATA_HOME="$home/many/data" XDG_CONFIG_HOME="$home/many/config" TMPDIR="$home/tmp" exec "$cli" import "$home/out/many.json") >/dev/null 2>&1 &
importer=$!
seen="" polls=0
while kill -0 "$importer" 2>/dev/null; do
  in_profile many list >"$home/listed" 2>/dev/null && seen="$seen $(wc -l <"$home/listed")"
  polls=$((polls + 1))
  if [ "$polls" = 10 ]; then kill -KILL "$importer" 2>/dev/null || true; fi
done
wait "$importer" 2>/dev/null || true
for n in $seen $(in_profile many list | wc -l); do
  [ "$n" = 1 ] || [ "$n" = 1501 ] || fail "a reader saw part of an import ($n accounts; seen:$seen)"
done
echo "exchange road: ok"
