#!/usr/bin/python3
"""Checks, with python-fido2 and the Python standard library only, an assertion made with a
passkey after it travelled through an exchange file: the authenticator data names the relying
party and the user's presence, and the signature verifies under the public key the passkey had
before it was exported.

Usage: verify_exchanged_passkey.py <input.json>; byte strings in the input are hex. Exits 0
when every check passes, else prints the failures and exits 1.
"""
import hashlib
import json
import sys

from fido2.cose import ES256
from fido2.ctap2 import AuthenticatorData


def main(path):
    with open(path) as f:
        given = json.load(f)
    failures = []
    auth = AuthenticatorData(bytes.fromhex(given["authenticatorData"]))
    if auth.rp_id_hash != hashlib.sha256(given["rpId"].encode()).digest():
        failures.append("the authenticator data names another relying party")
    if not auth.is_user_present():
        failures.append("the user was not present")
    point = bytes.fromhex(given["publicKey"])
    if len(point) != 65 or point[0] != 4:
        failures.append("the public key is not an uncompressed P-256 point")
    else:
        key = ES256({1: 2, 3: -7, -1: 1, -2: point[1:33], -3: point[33:]})
        client_data_hash = hashlib.sha256(bytes.fromhex(given["clientDataJSON"])).digest()
        try:
            key.verify(bytes(auth) + client_data_hash, bytes.fromhex(given["signature"]))
        except Exception as error:  # the library raises InvalidSignature
            failures.append("the signature does not verify: %r" % (error,))
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
