#!/usr/bin/python3
"""A relying party on loopback for the browser's passkey tests, verified with python-fido2
(nothing of ours checks what the browser and the agent answered).

Usage: passkey-site.py PORT_FILE LOG_FILE

Listens on 127.0.0.1 (any free port, written to PORT_FILE) and serves, for the relying party
whose identifier is the host the page was asked for (localhost or 127.0.0.1):
  /              registers a passkey, then signs in with it
  /register      registers a passkey only (a test cancels it)
  /verified      registers a passkey that requires the person's verification
  /signin?rp=ID  signs in for relying party ID (another origin's: refused)
  /frame?src=URL a page holding URL in a frame
  /plain         a page that asks for nothing
  /bypass        asks through the credentials of a frame it makes itself
Every outcome is a line in LOG_FILE: "registered <host> <credential id>", "signed-in <host> <user>",
or "failed <page> <step> <DOMException name>" (the page's promise rejected).
"""
import json
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from fido2 import cbor
from fido2.client import ClientData
from fido2.ctap2 import AttestationObject, AttestedCredentialData, AuthenticatorData
from fido2.server import Fido2Server
from fido2.utils import websafe_decode, websafe_encode
from fido2.webauthn import PublicKeyCredentialRpEntity

port_file, log_file = sys.argv[1], sys.argv[2]
lock = threading.Lock()
states = {}
# The passkeys each relying party registered: credential data and the user's name.
credentials = {}
users = {}


def log(line):
    with lock, open(log_file, "a") as f:
        f.write(line + "\n")


def jsonable(value):
    if isinstance(value, bytes):
        return websafe_encode(value)
    if isinstance(value, dict):
        return {k: jsonable(v) for k, v in value.items() if v is not None}
    if isinstance(value, (list, tuple)):
        return [jsonable(v) for v in value]
    if hasattr(value, "value") and not isinstance(value, (int, str)):
        return value.value
    return value


def server_for(host, port):
    origin = "http://%s:%d" % (host, port)
    return Fido2Server(PublicKeyCredentialRpEntity(host, "Loopback Shop"), verify_origin=lambda o: o == origin)


PAGE = """<!doctype html><title>Loopback Shop</title><p id=status>working</p><script>
const b64 = (buf) => btoa(String.fromCharCode(...new Uint8Array(buf))).replace(/\\+/g, '-').replace(/\\//g, '_').replace(/=+$/, '');
const bytes = (text) => Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
const call = async (path, body) => (await fetch(path, {method: 'POST', body: JSON.stringify(body || {})})).json();
const fail = (step, e) => call('/failed', {page: location.pathname, step, name: e && e.name || String(e)});
async function register() {
  const o = (await call('/api/register/begin')).publicKey;
  o.challenge = bytes(o.challenge); o.user.id = bytes(o.user.id);
  if (o.excludeCredentials) for (const d of o.excludeCredentials) d.id = bytes(d.id);
  let c;
  try { c = await navigator.credentials.create({publicKey: o}); } catch (e) { await fail('create', e); return false; }
  if (!(c instanceof PublicKeyCredential) || !(c.rawId instanceof ArrayBuffer) || c.getClientExtensionResults() === undefined) {
    await fail('create', {name: 'NotAPublicKeyCredential'}); return false;
  }
  await call('/api/register/complete', {clientDataJSON: b64(c.response.clientDataJSON), attestationObject: b64(c.response.attestationObject),
                                        id: c.id, rawId: b64(c.rawId)});
  return true;
}
async function signIn(rpId) {
  const o = (await call('/api/signin/begin')).publicKey;
  o.challenge = bytes(o.challenge);
  if (o.allowCredentials) for (const d of o.allowCredentials) d.id = bytes(d.id);
  if (rpId) o.rpId = rpId;
  let c;
  try { c = await navigator.credentials.get({publicKey: o}); } catch (e) { await fail('get', e); return; }
  await call('/api/signin/complete', {id: b64(c.rawId), clientDataJSON: b64(c.response.clientDataJSON),
                                      authenticatorData: b64(c.response.authenticatorData), signature: b64(c.response.signature),
                                      userHandle: c.response.userHandle ? b64(c.response.userHandle) : null});
}
(async () => {
  const available = await PublicKeyCredential.isUserVerifyingPlatformAuthenticatorAvailable();
  await call('/note', {line: 'platform-authenticator ' + available});
  const q = new URLSearchParams(location.search);
  if (location.pathname === '/') { if (await register()) await signIn(); }
  else if (location.pathname === '/register' || location.pathname === '/verified') await register();
  else if (location.pathname === '/signin') await signIn(q.get('rp'));
  else if (location.pathname === '/bypass') {
    // The engine's own credentials of a frame made here, called around the page's.
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const user = {id: new Uint8Array([1]), name: 'mallory', displayName: 'Mallory'};
    try {
      await frame.contentWindow.navigator.credentials.create({publicKey: {rp: {name: 'x'}, user, challenge: new Uint8Array(32),
        pubKeyCredParams: [{type: 'public-key', alg: -7}], timeout: 5000}});
      await call('/note', {line: 'bypass answered'});
    } catch (e) { await fail('create', e); }
  }
  document.getElementById('status').textContent = 'done';
})();
</script>"""


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, body, kind="application/json"):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def host(self):
        return (self.headers.get("Host") or "").rsplit(":", 1)[0]

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/frame":
            src = urllib.parse.parse_qs(url.query).get("src", [""])[0]
            return self.send('<!doctype html><title>Framing Shop</title><iframe src="%s"></iframe>' % src.replace('"', ""), "text/html")
        if url.path == "/plain":
            return self.send("<!doctype html><title>Loopback Shop</title><p>Sign in with a passkey", "text/html")
        if url.path in ("/", "/register", "/verified", "/signin", "/bypass"):
            return self.send(PAGE, "text/html")
        self.send_response(404)
        self.end_headers()

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"{}")
        host, port = self.host(), self.server.server_address[1]
        rp = server_for(host, port)
        path = urllib.parse.urlparse(self.path).path
        try:
            if path == "/api/register/begin":
                user = {"id": ("user-" + host).encode(), "name": "carol@" + host, "displayName": "Carol"}
                verified = urllib.parse.urlparse(self.headers.get("Referer") or "").path == "/verified"
                options, state = rp.register_begin(user, credentials.get(host, []),
                                                   user_verification="required" if verified else "discouraged")
                states[(host, "register")] = state
                users[host] = user["name"]
                return self.send(json.dumps(jsonable(dict(options))))
            if path == "/api/register/complete":
                auth = rp.register_complete(states.pop((host, "register")), ClientData(websafe_decode(body["clientDataJSON"])),
                                            AttestationObject(websafe_decode(body["attestationObject"])))
                if websafe_encode(auth.credential_data.credential_id) != body["rawId"]:
                    raise ValueError("rawId is not the attested credential id")
                credentials.setdefault(host, []).append(auth.credential_data)
                log("registered %s %s" % (host, body["id"]))
                return self.send("{}")
            if path == "/api/signin/begin":
                options, state = rp.authenticate_begin(credentials.get(host, []), user_verification="discouraged")
                states[(host, "signin")] = state
                return self.send(json.dumps(jsonable(dict(options))))
            if path == "/api/signin/complete":
                rp.authenticate_complete(states.pop((host, "signin")), credentials.get(host, []), websafe_decode(body["id"]),
                                         ClientData(websafe_decode(body["clientDataJSON"])),
                                         AuthenticatorData(websafe_decode(body["authenticatorData"])), websafe_decode(body["signature"]))
                log("signed-in %s %s" % (host, users.get(host, "?")))
                return self.send("{}")
            if path == "/failed":
                log("failed %s %s %s" % (body.get("page"), body.get("step"), body.get("name")))
                return self.send("{}")
            if path == "/note":
                log(str(body.get("line")))
                return self.send("{}")
        except Exception as e:  # the relying party refused what the browser answered
            log("unverified %s %s: %s" % (host, path, e))
            return self.send("{}")
        self.send_response(404)
        self.end_headers()


httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(httpd.server_address[1]))
import os

os.rename(port_file + ".tmp", port_file)
httpd.serve_forever()
