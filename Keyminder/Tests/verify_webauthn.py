#!/usr/bin/python3
"""An independent check of what the agent produced, with python-fido2 and the Python standard
library (nothing of ours): registrations and assertions are verified as a relying party would,
PRF secrets are recomputed with HMAC-SHA-256, and CBOR that must be canonical is re-encoded by
python-fido2's CTAP2 canonical encoder and compared byte for byte.

Usage: verify_webauthn.py <input.json>; exits 0 when every check passes, else prints the
failures and exits 1. Byte strings in the input are hex.
"""
import hashlib
import hmac
import json
import sys

from fido2 import cbor
from fido2.ctap2 import AttestationObject, AuthenticatorData

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def b(value):
    return bytes.fromhex(value)


def verify_registration(rp, reg):
    att = AttestationObject(b(reg["attestationObject"]))
    check(att.fmt == "none", "attestation format is %r" % att.fmt)
    check(att.att_statement == {}, "attStmt is not an empty map: %r" % (att.att_statement,))
    raw = cbor.decode(b(reg["attestationObject"]))
    check(set(raw.keys()) == {"fmt", "attStmt", "authData"}, "attestation object keys %r" % sorted(raw.keys()))
    check(cbor.encode(raw) == b(reg["attestationObject"]), "attestation object is not canonical CBOR")
    auth = att.auth_data
    check(auth.rp_id_hash == hashlib.sha256(rp.encode()).digest(), "registration rpIdHash")
    check(auth.flags == reg["expectedFlags"], "registration flags 0x%02x, expected 0x%02x" % (auth.flags, reg["expectedFlags"]))
    check(auth.counter == 0, "registration counter")
    cred = auth.credential_data
    check(cred.credential_id == b(reg["credentialID"]), "credential id in attested data")
    check(cred.public_key[1] == 2 and cred.public_key[3] == -7 and cred.public_key[-1] == 1, "COSE key is not EC2/ES256/P-256")
    check(len(cred.public_key[-2]) == 32 and len(cred.public_key[-3]) == 32, "COSE key coordinates")
    key_bytes = b(reg["attestationObject"])
    check(cbor.encode(dict(cred.public_key)) in key_bytes, "COSE key is not canonical CBOR")
    if "expectedExtensions" in reg:
        check(auth.extensions == reg["expectedExtensions"], "authenticator extensions %r" % (auth.extensions,))
    else:
        check(auth.extensions is None, "unexpected authenticator extensions %r" % (auth.extensions,))
    client = json.loads(b(reg["clientDataJSON"]))
    check(client["type"] == "webauthn.create", "registration client data type")
    if "origin" in reg:
        check(client["origin"] == reg["origin"], "registration origin %r" % client["origin"])
    return cred.public_key


def verify_assertion(rp, key, a):
    auth = AuthenticatorData(b(a["authenticatorData"]))
    check(len(b(a["authenticatorData"])) == 37, "assertion authenticator data is not 37 bytes")
    check(auth.rp_id_hash == hashlib.sha256(rp.encode()).digest(), "assertion rpIdHash")
    check(auth.flags == a["expectedFlags"], "assertion flags 0x%02x, expected 0x%02x" % (auth.flags, a["expectedFlags"]))
    client = b(a["clientDataJSON"])
    check(json.loads(client)["type"] == "webauthn.get", "assertion client data type")
    try:
        key.verify(b(a["authenticatorData"]) + hashlib.sha256(client).digest(), b(a["signature"]))
    except Exception as error:  # the library raises on a bad signature
        failures.append("assertion signature does not verify: %r" % error)


def main():
    data = json.load(open(sys.argv[1]))
    rp = data.get("rp", "")
    key = None
    if "registration" in data:
        key = verify_registration(rp, data["registration"])
    for a in data.get("assertions", []):
        if key is None:
            failures.append("assertion without registration")
            break
        verify_assertion(rp, key, a)
    for p in data.get("prf", []):
        salt = hashlib.sha256(b"WebAuthn PRF\x00" + b(p["input"])).digest()
        expected = hmac.new(b(p["credRandom"]), salt, hashlib.sha256).digest()
        check(expected == b(p["secret"]), "PRF secret for input %s" % p["input"])
    for item in data.get("canonical", []):
        check(cbor.encode(cbor.decode(b(item))) == b(item), "not canonical CBOR: %s" % item)
    for c in data.get("commands", []):
        raw = b(c["bytes"])
        check(raw[0] == c["command"], "command byte %d" % raw[0])
        members = cbor.decode(raw[1:])
        check(cbor.encode(members) == raw[1:], "command map is not canonical")
        check(sorted(members.keys()) == c["expectedKeys"], "command members %r" % sorted(members.keys()))
        if "extensionsKey" in c:
            check(cbor.encode(members[c["extensionsKey"]]) == b(c["extensions"]), "command extensions")
        if "clientDataHash" in c:
            check(members[c["clientDataHashKey"]] == b(c["clientDataHash"]), "command client data hash")
    for message in failures:
        print("FAIL:", message)
    sys.exit(1 if failures else 0)


main()
