/*
 * Serves the public key requests that pages make through navigator.credentials by passing them to
 * an agent. The injected script replaces the page's create and get and posts each request, its
 * buffers as base64url, to the message handler. The handler checks the frame's origin against the
 * top page's, turns the body into a request context with client data made here, and gives that to
 * the request callback. The agent's credential or error comes back on the main queue as a plain
 * dictionary, from which the script builds a credential object or a DOMException. The three
 * callbacks chosen in make are the state that requests share, and the object must be held by a
 * shared_ptr before it is added to a controller.
 */
#include "Hosts/Browser/BrowserWebAuthentication.h"

#include <algorithm>
#include <filesystem>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ServiceRegistry.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"
#include "Outside/Pinhallow/WebAuthn/JWXPublicKeyCredentialClientData.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Outside/WebEngine/UserScript.h"
#include "Outside/WebEngine/WebView.h"

namespace lumora::browser {

using outside::Data;
using outside::Value;

namespace {

// The page side. It keeps the engine's own calls for requests that are not for public keys,
// encodes the options' buffers as base64url for the handler and builds the credential the page
// expects from the handler's answer. It holds the handler and the engine's functions in its
// closure, so a page that replaces them later changes nothing here.
constexpr const char* kPageScript = R"JS((function () {
  'use strict';
  const g = globalThis;
  const root = g.lumora;
  const handler = root && root.messageHandlers && root.messageHandlers.lumoraWebAuthentication;
  const credentials = g.navigator && g.navigator.credentials;
  if (!handler || !credentials || typeof g.PublicKeyCredential !== 'function') return;
  const post = handler.postMessage.bind(handler);
  const engineCreate = credentials.create.bind(credentials);
  const engineGet = credentials.get.bind(credentials);
  const PKC = g.PublicKeyCredential;
  const DOMEx = g.DOMException;

  const bytesOf = (source) => {
    if (source instanceof ArrayBuffer) return new Uint8Array(source);
    if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
    throw new TypeError('A BufferSource is required');
  };
  const encode = (source) => {
    const bytes = bytesOf(source);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return g.btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  };
  const decode = (text) => {
    const plain = g.atob(String(text).replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(plain.length);
    for (let i = 0; i < plain.length; ++i) bytes[i] = plain.charCodeAt(i);
    return bytes.buffer;
  };
  const descriptors = (list) => Array.from(list || [], (d) => ({
    type: String(d.type), id: encode(d.id), transports: d.transports ? Array.from(d.transports, String) : undefined,
  }));
  const withHandler = (body, signal) => new Promise((resolve, reject) => {
    if (signal && signal.aborted) return reject(signal.reason !== undefined ? signal.reason : new DOMEx('The operation was aborted.', 'AbortError'));
    let settled = false;
    const onAbort = () => {
      if (settled) return;
      settled = true;
      post({ op: 'cancel' }).catch(() => {});
      reject(signal.reason !== undefined ? signal.reason : new DOMEx('The operation was aborted.', 'AbortError'));
    };
    if (signal) signal.addEventListener('abort', onAbort, { once: true });
    post(body).then((answer) => {
      if (settled) return;
      settled = true;
      if (signal) signal.removeEventListener('abort', onAbort);
      if (!answer || answer.ok !== true)
        return reject(new DOMEx(answer && answer.message ? String(answer.message) : 'The request was not allowed.',
                                answer && answer.name ? String(answer.name) : 'NotAllowedError'));
      resolve(answer);
    }, () => {
      if (settled) return;
      settled = true;
      reject(new DOMEx('The request was not allowed.', 'NotAllowedError'));
    });
  });

  // A small CBOR reader: enough for an attestation object and the public key in it.
  const readCBOR = (bytes) => {
    let at = 0;
    const length = (info) => {
      if (info < 24) return info;
      let size = info === 24 ? 1 : info === 25 ? 2 : info === 26 ? 4 : info === 27 ? 8 : 0;
      if (!size) throw new Error('cbor');
      let n = 0;
      while (size--) n = n * 256 + bytes[at++];
      return n;
    };
    const item = () => {
      const first = bytes[at++];
      const major = first >> 5, n = length(first & 31);
      if (major === 0) return n;
      if (major === 1) return -1 - n;
      if (major === 2) { const v = bytes.slice(at, at + n); at += n; return v; }
      if (major === 3) { const v = new TextDecoder().decode(bytes.slice(at, at + n)); at += n; return v; }
      if (major === 4) { const v = []; for (let i = 0; i < n; ++i) v.push(item()); return v; }
      if (major === 5) { const v = new Map(); for (let i = 0; i < n; ++i) { const k = item(); v.set(k, item()); } return v; }
      if (major === 7) return n === 20 ? false : n === 21 ? true : null;
      throw new Error('cbor');
    };
    const value = item();
    return { value, end: at };
  };
  // The credential public key of authenticator data with attested credential data.
  const publicKeyOf = (authData) => {
    const idLength = (authData[53] << 8) | authData[54];
    return readCBOR(authData.subarray(55 + idLength)).value;
  };
  const spkiOf = (cose) => {
    if (!(cose instanceof Map) || cose.get(1) !== 2 || cose.get(-1) !== 1) return null;
    const x = cose.get(-2), y = cose.get(-3);
    const head = [0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce,
                  0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04];
    const out = new Uint8Array(head.length + 64);
    out.set(head); out.set(x, head.length); out.set(y, head.length + 32);
    return out.buffer;
  };

  const define = (object, fields) => {
    for (const [name, value] of Object.entries(fields))
      Object.defineProperty(object, name, { value, enumerable: true, configurable: true });
    return object;
  };
  const credentialOf = (answer) => {
    const proto = answer.kind === 'create' ? g.AuthenticatorAttestationResponse : g.AuthenticatorAssertionResponse;
    const response = Object.create(proto ? proto.prototype : Object.prototype);
    const json = { clientDataJSON: answer.clientDataJSON };
    define(response, { clientDataJSON: decode(answer.clientDataJSON) });
    if (answer.kind === 'create') {
      const attestation = decode(answer.attestationObject);
      const authData = readCBOR(new Uint8Array(attestation)).value.get('authData');
      const cose = publicKeyOf(authData);
      const spki = spkiOf(cose);
      define(response, { attestationObject: attestation });
      define(response, {
        getTransports: () => ['internal', 'hybrid'],
        getAuthenticatorData: () => authData.slice().buffer,
        getPublicKey: () => (spki ? spki.slice(0) : null),
        getPublicKeyAlgorithm: () => (cose instanceof Map ? cose.get(3) : -7),
      });
      Object.assign(json, { attestationObject: answer.attestationObject, transports: ['internal', 'hybrid'],
                            authenticatorData: encode(authData), publicKeyAlgorithm: cose instanceof Map ? cose.get(3) : -7 });
      if (spki) json.publicKey = encode(spki);
    } else {
      define(response, {
        authenticatorData: decode(answer.authenticatorData),
        signature: decode(answer.signature),
        userHandle: answer.userHandle ? decode(answer.userHandle) : null,
      });
      Object.assign(json, { authenticatorData: answer.authenticatorData, signature: answer.signature,
                            userHandle: answer.userHandle || undefined });
    }
    const credential = Object.create(PKC.prototype);
    define(credential, {
      id: answer.id, rawId: decode(answer.id), type: 'public-key', response, authenticatorAttachment: 'platform',
    });
    define(credential, {
      getClientExtensionResults: () => ({}),
      toJSON: () => ({ id: answer.id, rawId: answer.id, type: 'public-key', authenticatorAttachment: 'platform',
                       response: json, clientExtensionResults: {} }),
    });
    return credential;
  };

  const create = function create(options) {
    if (!options || typeof options !== 'object' || !options.publicKey) return engineCreate(...arguments);
    let body;
    try {
      const o = options.publicKey;
      const selection = o.authenticatorSelection || {};
      body = {
        op: 'create',
        rp: { id: o.rp && o.rp.id !== undefined ? String(o.rp.id) : undefined, name: o.rp && o.rp.name !== undefined ? String(o.rp.name) : '' },
        user: { id: encode(o.user.id), name: String(o.user.name), displayName: o.user.displayName !== undefined ? String(o.user.displayName) : undefined },
        challenge: encode(o.challenge),
        pubKeyCredParams: Array.from(o.pubKeyCredParams || [], (p) => ({ type: String(p.type), alg: Number(p.alg) })),
        excludeCredentials: descriptors(o.excludeCredentials),
        userVerification: selection.userVerification !== undefined ? String(selection.userVerification) : undefined,
        residentKey: selection.residentKey !== undefined ? String(selection.residentKey) : undefined,
        authenticatorAttachment: selection.authenticatorAttachment !== undefined ? String(selection.authenticatorAttachment) : undefined,
        attestation: o.attestation !== undefined ? String(o.attestation) : undefined,
      };
    } catch (e) {
      return Promise.reject(e instanceof TypeError ? e : new TypeError(String(e && e.message || e)));
    }
    return withHandler(body, options.signal).then(credentialOf);
  };
  const get = function get(options) {
    if (!options || typeof options !== 'object' || !options.publicKey) return engineGet(...arguments);
    if (options.mediation === 'conditional')
      return Promise.reject(new DOMEx('Conditional requests are not offered.', 'NotSupportedError'));
    let body;
    try {
      const o = options.publicKey;
      body = {
        op: 'get',
        rpId: o.rpId !== undefined ? String(o.rpId) : undefined,
        challenge: encode(o.challenge),
        allowCredentials: descriptors(o.allowCredentials),
        userVerification: o.userVerification !== undefined ? String(o.userVerification) : undefined,
      };
    } catch (e) {
      return Promise.reject(e instanceof TypeError ? e : new TypeError(String(e && e.message || e)));
    }
    return withHandler(body, options.signal).then(credentialOf);
  };
  const replace = (object, name, value) => Object.defineProperty(object, name, { value, writable: true, configurable: true, enumerable: false });
  const container = Object.getPrototypeOf(credentials);
  replace(container, 'create', create);
  replace(container, 'get', get);
  replace(PKC, 'isUserVerifyingPlatformAuthenticatorAvailable', function isUserVerifyingPlatformAuthenticatorAvailable() {
    return post({ op: 'available' }).then((answer) => !!(answer && answer.available), () => false);
  });
  replace(PKC, 'isConditionalMediationAvailable', function isConditionalMediationAvailable() { return Promise.resolve(false); });
})();
)JS";

// The name becomes the name of the DOMException that the page's promise is rejected with, so it
// has to be one that pages know, such as NotAllowedError.
WebAuthenticationRefusal refused(const char* name, std::string message) { return {name, std::move(message)}; }

// Returns null alike for a body that is no dictionary, a missing member and a member that is not a
// string, so callers need one test. The pointer leads into the body and is good only while the
// body lives.
const std::string* stringField(const Value& body, std::string_view name) {
    const auto* d = body.asDictionary();
    if (d == nullptr) return nullptr;
    auto it = d->find(name);
    return it == d->end() ? nullptr : it->second.asString();
}

// Unlike stringField this gives the member whatever its type, so the caller has to test the type
// itself. The pointer leads into the body.
const Value* field(const Value& body, std::string_view name) {
    const auto* d = body.asDictionary();
    if (d == nullptr) return nullptr;
    auto it = d->find(name);
    return it == d->end() ? nullptr : &it->second;
}

// Text that is not valid base64url gives nullopt, just as a missing member does. Zero bytes are
// not refused here; the callers that need content, for the challenge and the user handle, test for
// that themselves.
std::optional<Data> bytesField(const Value& body, std::string_view name) {
    const std::string* text = stringField(body, name);
    if (text == nullptr) return std::nullopt;
    auto bytes = outside::base64URLDecode(*text);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// A missing list, a member that is no array and an empty array all give nullopt, so the options
// then carry no list. Used for both excludeCredentials and allowCredentials.
std::optional<JWXPublicKeyCredentialDescriptorList> descriptorsField(const Value& body, std::string_view name) {
    const Value* list = field(body, name);
    if (list == nullptr || list->asArray() == nullptr || list->asArray()->empty()) return std::nullopt;
    JWXPublicKeyCredentialDescriptorList out;
    for (const Value& entry : *list->asArray()) {
        const std::string* type = stringField(entry, "type");
        auto id = bytesField(entry, "id");
        // An entry of an unknown type or with an unreadable id is passed over and does not fail
        // the request, so the other entries still count.
        if (type == nullptr || *type != "public-key" || !id) continue;
        // Stays unset when the page named no transports, which differs from an empty list.
        // webAuthenticationRequestContext looks at this when it decides whether a credential
        // belongs to a security key.
        std::optional<std::vector<std::string>> transports;
        if (const Value* named = field(entry, "transports"); named && named->asArray()) {
            transports.emplace();
            for (const Value& transport : *named->asArray())
                if (transport.asString()) transports->push_back(*transport.asString());
        }
        // Both operands move the id, but the conditional operator evaluates just one of them, so
        // it is moved once.
        out.push_back(transports ? std::make_shared<JWXPublicKeyCredentialDescriptor>(std::move(*id), std::move(transports))
                                 : std::make_shared<JWXPublicKeyCredentialDescriptor>(std::move(*id)));
    }
    return out;
}

bool isLoopbackName(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1"; }

// The client data the browser signs for: the page names only the challenge. The members in the
// order the web's own client data has them.
Data clientDataJSON(JWXPublicKeyCredentialClientData::OperationType operation, const Data& challenge, const std::string& origin) {
    // Each string is JSON encoded on its own, so quotes or control characters in it cannot end the
    // string early. One that cannot be encoded becomes an empty JSON string, which keeps the whole
    // text well formed.
    auto quoted = [](const std::string& text) { return outside::json::encode(Value(text)).valueOr(std::string("\"\"")); };
    // The text is joined by hand because encoding a dictionary would leave the member order to the
    // encoder. A challenge of the bytes 1, 2, 3 appears as "challenge":"AQID". crossOrigin can be
    // a constant because didReceiveScriptMessage refuses a frame whose origin differs from the top
    // page's before any client data is made.
    const std::string text = "{\"type\":" + quoted(JWXPublicKeyCredentialClientData::typeString(operation)) + ",\"challenge\":" + quoted(outside::base64URLEncode(challenge)) +
                             ",\"origin\":" + quoted(origin) + ",\"crossOrigin\":false}";
    // The authenticator's signature covers a hash of exactly these bytes. Any later change, even
    // of spacing, would make the site's verification fail, so they must travel on as bytes and not
    // be parsed and written again.
    return Data(text.begin(), text.end());
}

// The script's withHandler rejects on any answer whose ok is not true and builds the DOMException
// from name and message, so these three keys must stay in step with it.
Value::Dictionary refusalAnswer(const WebAuthenticationRefusal& refusal) {
    return {{"ok", Value(false)}, {"name", Value(refusal.name)}, {"message", Value(refusal.message)}};
}

// What the page hears of an agent error: a cancel or refusal is "not allowed"; a passkey the
// page said to exclude is an invalid state.
WebAuthenticationRefusal refusalOfAgentError(const outside::Error& error) {
    // The domain is compared along with the code, since an error of another domain may use the
    // same number for something else.
    if (error.domain == JWXAuthorizationErrorDomain && error.code == static_cast<std::int64_t>(JWXAuthorizationErrorCode::matchedExcludedCredential))
        return refused(kInvalidStateError, "The authenticator already holds one of the excluded credentials.");
    // The agent's own description is not given to the page. didReceiveScriptMessage puts it into
    // the report instead.
    return refused(kNotAllowedError, "The request was not allowed or was cancelled.");
}

// Finds the kind of credential by its dynamic type, not by the operation the page asked for. The
// "kind" written here decides which branch of the script's credentialOf runs, and that branch
// reads just the keys set for it. All binary values go as base64url, which the script decodes into
// ArrayBuffers.
Value::Dictionary credentialAnswer(const JWXCredentialProtocol& credential) {
    if (auto* r = dynamic_cast<const JWXPublicKeyCredentialRegistration*>(&credential))
        return {{"ok", Value(true)},
                {"kind", Value("create")},
                {"id", Value(outside::base64URLEncode(r->credentialID))},
                {"clientDataJSON", Value(outside::base64URLEncode(r->rawClientDataJSON.value_or(outside::Data{})))},
                {"attestationObject", Value(outside::base64URLEncode(r->attestationObject))}};
    if (auto* a = dynamic_cast<const JWXPublicKeyCredentialAssertion*>(&credential)) {
        Value::Dictionary d{{"ok", Value(true)},
                            {"kind", Value("get")},
                            {"id", Value(outside::base64URLEncode(a->credentialID))},
                            {"clientDataJSON", Value(outside::base64URLEncode(a->rawClientDataJSON))},
                            {"authenticatorData", Value(outside::base64URLEncode(a->authenticatorData))},
                            {"signature", Value(outside::base64URLEncode(a->signature))}};
        // The key is left out when the authenticator gave no user handle. The script then sets
        // userHandle to null on the response, where an encoded empty value would add nothing.
        if (!a->userHandle.empty()) d["userHandle"] = Value(outside::base64URLEncode(a->userHandle));
        return d;
    }
    // Reached when the agent answers with a credential of neither type, which the script could not
    // turn into a PublicKeyCredential.
    return refusalAnswer(refused(kNotAllowedError, "The agent answered with no public key credential."));
}

}  // namespace

std::optional<std::string> webOriginOfURL(const std::string& url) {
    auto parsed = outside::URL::parse(url);
    if (!parsed || !parsed->host() || parsed->host()->empty()) return std::nullopt;
    const std::string& scheme = parsed->scheme();
    if (scheme != "https" && scheme != "http") return std::nullopt;
    std::string origin = scheme + "://" + *parsed->host();
    if (auto port = parsed->port()) {
        // The scheme's standard port is dropped because origins are written without it. Keeping it
        // would make two spellings of one origin unequal in the text comparison.
        const std::uint16_t standard = scheme == "https" ? 443 : 80;
        if (*port != standard) origin += ":" + std::to_string(*port);
    }
    return origin;
}

// Returns nullopt when the request may go on, and the refusal otherwise. The origin tests come
// first, so a page on an insecure origin hears NotAllowedError whatever identifier it names; a bad
// identifier gives SecurityError.
std::optional<WebAuthenticationRefusal> checkWebAuthenticationRequest(const std::string& frameOrigin, const std::string& topOrigin,
                                                                      const std::string& relyingPartyIdentifier) {
    auto url = outside::URL::parse(frameOrigin);
    // Must precede the use of the host below. It also turns down origins that are not a URL with a
    // host.
    if (!url || !url->host() || url->host()->empty())
        return refused(kNotAllowedError, "The frame's origin cannot use public key credentials.");
    const std::string& host = *url->host();
    const bool secure = url->scheme() == "https" || (url->scheme() == "http" && isLoopbackName(host));
    if (!secure) return refused(kNotAllowedError, "Public key credentials need a secure origin.");
    // Compares the whole origin, so a different port or a sibling subdomain is enough to be
    // refused. An empty top origin, which didReceiveScriptMessage passes when the top page cannot
    // be determined, ends here too.
    if (frameOrigin != topOrigin) return refused(kNotAllowedError, "A frame of another origin than the page's may not use public key credentials.");
    if (relyingPartyIdentifier.empty()) return refused(kSecurityError, "The relying party identifier is empty.");
    // Equality is settled before the domain tests, so hosts that have no registrable domain, such
    // as localhost, can still use their own name as the identifier.
    if (relyingPartyIdentifier == host) return std::nullopt;
    // The host must end in a dot and the identifier, with something before the dot. For
    // login.example.com (17 characters) and example.com (11), 17 > 12 and the character at 17 - 11
    // - 1 = 5 is the dot, so it passes. For notexample.com the character at 14 - 11 - 1 = 2 is a
    // "t", so it does not. The size test comes first because it keeps the index from wrapping
    // below zero.
    const bool within = host.size() > relyingPartyIdentifier.size() + 1 && host.ends_with(relyingPartyIdentifier) &&
                        host[host.size() - relyingPartyIdentifier.size() - 1] == '.';
    // The dot test alone would accept "com" for example.com. The highLevelDomain lookup is there
    // to turn down a suffix under which unrelated sites register their names.
    if (!within || !outside::highLevelDomain(relyingPartyIdentifier))
        return refused(kSecurityError, "The relying party identifier is not a registrable domain suffix of, nor equal to, the origin's host.");
    return std::nullopt;
}

// Builds the agent's request from the page's message. A failure is told twice: the Result holds an
// agent style error, and `refusal` holds the exception name and message for the page. The origin
// must be the engine's, not one from the body, and the caller must already have compared it with
// the top page's, since this function knows only the one origin.
outside::Result<std::shared_ptr<JWXCredentialRequestContext>> webAuthenticationRequestContext(const Value& body, const std::string& origin,
                                                                                              std::optional<WebAuthenticationRefusal>& refusal) {
    auto fail = [&](WebAuthenticationRefusal r) -> outside::Result<std::shared_ptr<JWXCredentialRequestContext>> {
        refusal = r;
        return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed, r.message);
    };
    const std::string* op = stringField(body, "op");
    auto challenge = bytesField(body, "challenge");
    // The operation is judged before the challenge, so an unknown one gives NotSupportedError even
    // if the challenge is missing too. The null test has to stand first, as the others dereference
    // the pointer.
    if (op == nullptr || (*op != "create" && *op != "get")) return fail(refused(kNotSupportedError, "The request is not one the browser knows."));
    if (!challenge || challenge->empty()) return fail(refused(kNotAllowedError, "The request has no challenge."));
    auto url = outside::URL::parse(origin);
    // The relying party identifier defaults to this host when the page names none, as WebAuthn has
    // it.
    const std::string host = url && url->host() ? *url->host() : std::string();
    // Copies the text out of the body and keeps "not given" apart from any given value, so that
    // preferences the page left out stay unset in the options.
    auto optionalString = [&](const Value& from, std::string_view name) -> std::optional<std::string> {
        const std::string* text = stringField(from, name);
        return text ? std::optional<std::string>(*text) : std::nullopt;
    };

    if (*op == "create") {
        const Value* rp = field(body, "rp");
        const Value* user = field(body, "user");
        if (rp == nullptr || user == nullptr) return fail(refused(kNotAllowedError, "The request names no relying party or user."));
        const std::string rpID = optionalString(*rp, "id").value_or(host);
        auto userID = bytesField(*user, "id");
        // WebAuthn limits the user handle to 64 bytes. The limit is applied to the decoded bytes,
        // not to the text: 64 bytes arrive as 86 base64url characters.
        if (!userID || userID->empty() || userID->size() > 64) return fail(refused(kNotAllowedError, "The user handle is empty or longer than 64 bytes."));
        // The agent's passkeys are P-256 keys; a request that accepts none of them cannot be served.
        bool es256 = false;
        if (const Value* params = field(body, "pubKeyCredParams"); params && params->asArray()) {
            if (params->asArray()->empty()) es256 = true;  // none named: the standard's defaults, ES256 first
            for (const Value& p : *params->asArray()) {
                const std::string* type = stringField(p, "type");
                const Value* alg = field(p, "alg");
                // -7 is the COSE identifier of ES256. A list of -257 and -7 is accepted because of
                // its second entry, while a list of -257 alone leaves the flag false and the
                // request is refused below.
                if (type && *type == "public-key" && alg && alg->asInt64() == -7) es256 = true;
            }
        }
        if (!es256) return fail(refused(kNotSupportedError, "None of the requested algorithms is supported."));
        // The origin is passed as its own top origin because the frame comparison has been done by
        // the caller. What this call adds is the test of the identifier the page named.
        if (auto r = checkWebAuthenticationRequest(origin, origin, rpID)) return fail(*r);
        // Only the exact value "cross-platform" selects the security key. A missing attachment,
        // "platform" or an unknown value all lead to a platform registration.
        const bool securityKey = optionalString(body, "authenticatorAttachment") == std::optional<std::string>("cross-platform");
        // A registration is of one type or the other, unlike an assertion below, which may ask for
        // both at once.
        auto context = std::make_shared<JWXCredentialRequestContext>(securityKey ? JWXCredentialRequestContext::kSecurityKeyRegistration
                                                                                 : JWXCredentialRequestContext::kPlatformRegistration);
        context->relyingPartyIdentifier = rpID;
        auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
        options->challenge = *challenge;
        // The client data carries the engine's origin and the page's challenge, so a page cannot
        // make a credential in another origin's name.
        options->clientDataJSON = clientDataJSON(JWXPublicKeyCredentialClientData::OperationType::create, *challenge, origin);
        options->origin = origin;
        options->relyingPartyIdentifier = rpID;
        options->userName = optionalString(*user, "name").value_or("");
        options->userDisplayName = optionalString(*user, "displayName");
        options->userIdentifier = std::move(*userID);
        // Asks for ES256 alone, however many algorithms the page listed. The test above has made
        // sure that the page accepts it.
        options->supportedAlgorithmIdentifiers = {-7};
        options->attestationPreference = optionalString(body, "attestation");
        options->userVerificationPreference = optionalString(body, "userVerification");
        // When the agent finds one of these it answers with matchedExcludedCredential, which
        // refusalOfAgentError turns into InvalidStateError for the page.
        options->excludedCredentials = descriptorsField(body, "excludeCredentials");
        (securityKey ? context->securityKeyCredentialCreationOptions : context->platformKeyCredentialCreationOptions) = options;
        // The options were placed only in the member that matches the context's type, so the agent
        // finds them where the type tells it to look.
        return context;
    }

    // Only "get" can reach this point, as other operations were refused above. With no rpId a page
    // on login.example.com asks for login.example.com, not for example.com.
    const std::string rpID = optionalString(body, "rpId").value_or(host);
    if (auto r = checkWebAuthenticationRequest(origin, origin, rpID)) return fail(*r);
    // Credentials the site says only security keys hold (each reached over USB, NFC or Bluetooth
    // alone) are asked of the agent's security key panes too. Where one of them may be a passkey
    // of this device (no transports named, or the device's own), the sign-in stays the platform's:
    // the panes end the request when no key is connected, and the passkey would not be offered.
    const auto allowed = descriptorsField(body, "allowCredentials");
    // Without an allow list nothing says that a security key is meant, so the request starts out
    // as the platform's alone.
    bool securityKey = allowed.has_value();
    for (const auto& descriptor : allowed.value_or(JWXPublicKeyCredentialDescriptorList{})) {
        const auto& transports = descriptor->transports();
        // Once one descriptor fails, the flag stays false for the rest. Lists of usb,nfc and usb
        // keep it true; a further one of internal,usb clears it. The test for an empty list is
        // needed because all_of is true for an empty range.
        securityKey = securityKey && transports && !transports->empty() &&
                      std::all_of(transports->begin(), transports->end(), [](const std::string& t) { return t == "usb" || t == "nfc" || t == "ble"; });
    }
    // The types are bits. The platform's is set in every assertion and the security key's is added
    // to it, so a passkey of this device is not shut out by the choice made above.
    auto context = std::make_shared<JWXCredentialRequestContext>(JWXCredentialRequestContext::kPlatformAssertion |
                                                                 (securityKey ? JWXCredentialRequestContext::kSecurityKeyAssertion : 0));
    context->relyingPartyIdentifier = rpID;
    // Made once and given to both options, so whichever authenticator answers has signed the same
    // client data.
    const auto signed_ = clientDataJSON(JWXPublicKeyCredentialClientData::OperationType::get, *challenge, origin);
    const auto verification = optionalString(body, "userVerification");
    context->platformKeyCredentialAssertionOptions = JWXPublicKeyCredentialAssertionOptions::withClientDataJSON(
        JWXPublicKeyCredentialAssertionOptions::kKindPlatform, rpID, signed_, verification, allowed, origin);
    // Filled under the same condition that sets the security key bit, so that the bit and its
    // options go together. Change the two in step.
    if (securityKey)
        context->securityKeyCredentialAssertionOptions = JWXPublicKeyCredentialAssertionOptions::withClientDataJSON(
            JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, rpID, signed_, verification, allowed, origin);
    return context;
}

// Any callback may be left empty. Without a request the real agent is used, and a cancel that was
// passed in is then replaced by the proxy's own. With a request but no availability test, the
// agent counts as available.
std::shared_ptr<BrowserWebAuthentication> BrowserWebAuthentication::make(AgentRequest request, AgentCancel cancel, AgentAvailable available) {
    // This has to come before the request is filled in below. Afterwards `request` would no longer
    // be empty and the probe of the agent's service would never be chosen.
    if (!available && !request) {
        available = [] {
            // A registered service is enough. Otherwise the socket's file has to exist, which
            // shows that the agent can be reached by path though it is not in this registry. The
            // error code overload keeps a failing file lookup from throwing, and such a failure
            // counts as not available.
            if (outside::ipc::ServiceRegistry::lookup(JWXAgentServiceName)) return true;
            auto socket = outside::ipc::ServiceRegistry::socketPath(JWXAgentServiceName);
            std::error_code ec;
            return socket && std::filesystem::exists(*socket, ec);
        };
    }
    if (!available) available = [] { return true; };
    if (!request) {
        // Both callbacks share this one proxy, so that a cancel reaches the connection on which
        // the request was made. Their captures keep it alive as long as the callbacks exist.
        auto proxy = std::make_shared<JWXAgentProxy>();
        request = [proxy](std::shared_ptr<JWXCredentialRequestContext> context, AgentCompletion completion) {
            proxy->performSilentAuthorizationRequestsForContext(*context, std::move(completion));
        };
        cancel = [proxy] { proxy->cancelCurrentRequest(); };
    }
    // The object must be owned by a shared_ptr from the start, since addTo and
    // didReceiveScriptMessage call shared_from_this, which throws without one.
    return std::shared_ptr<BrowserWebAuthentication>(new BrowserWebAuthentication(std::move(request), std::move(cancel), std::move(available)));
}

// The string is built at the first call and lives until the program ends, so the reference can be
// kept.
const std::string& BrowserWebAuthentication::pageScript() {
    static const std::string script(kPageScript);
    return script;
}

void BrowserWebAuthentication::addTo(outside::webengine::UserContentController& controller) {
    // The script looks the handler up by name as it starts and returns without replacing anything
    // when it is not there. So kHandlerName must equal the name written in the script, and the
    // handler must be in the world the script sees.
    controller.addScriptMessageHandlerWithReply(shared_from_this(), outside::webengine::ContentWorld::pageWorld(), kHandlerName);
    outside::webengine::UserScript script;
    script.source = pageScript();
    // The script keeps the engine's create and get and the handler's postMessage in its closure.
    // It has to do so before the page's own scripts run, or it could pick up functions the page
    // has put in their place.
    script.injectionTime = outside::webengine::UserScriptInjectionTime::AtDocumentStart;
    // Frames get the script too. Those of the page's own origin are served, and the others get the
    // handler's refusal.
    script.forMainFrameOnly = false;
    controller.addUserScript(std::move(script));
}

// Each path through here ends in a reply, at once or after the agent's answer. The script's
// promise waits for it, so a new path that returns without replying would leave the page's call
// pending.
void BrowserWebAuthentication::didReceiveScriptMessage(const outside::webengine::ScriptMessage& message, outside::webengine::ScriptReply reply) {
    const std::string* op = stringField(message.body, "op");
    // Answers isUserVerifyingPlatformAuthenticatorAvailable. The availability is asked afresh for
    // each message, so an agent that starts later is noticed without reloading the page.
    if (op != nullptr && *op == "available") return reply(Value(Value::Dictionary{{"ok", Value(true)}, {"available", Value(available_())}}));
    if (op != nullptr && *op == "cancel") {
        // The callback is empty when make was given a request without a cancel. The script has
        // already rejected the page's promise when it posts this message, and it ignores the
        // answer that the ended request still brings.
        if (cancel_) cancel_();
        return reply(Value(Value::Dictionary{{"ok", Value(true)}}));
    }
    // The frame's origin as the engine knows it, and the top page's.
    const std::string& origin = message.frameInfo.securityOrigin;
    std::string topOrigin = origin;
    // For a frame the top page's origin is taken from the view's URL. If the view is gone or its
    // URL has no web origin, the text stays empty, equals no frame's origin, and the request is
    // refused.
    if (!message.frameInfo.isMainFrame) {
        auto view = message.webView.lock();
        topOrigin = view ? webOriginOfURL(view->url()).value_or("") : std::string();
    }
    // Used for the reports only. A message without an operation still goes on and is refused by
    // webAuthenticationRequestContext.
    const std::string kind = op ? *op : std::string("?");
    auto url = outside::URL::parse(origin);
    const std::string host = url && url->host() ? *url->host() : std::string();
    // The frame's own host stands in for the relying party here, so the identifier tests pass and
    // just the origins are judged. The identifier the page named is tested while the context is
    // built.
    if (auto r = checkWebAuthenticationRequest(origin, topOrigin, host)) {
        report("Passkeys: " + kind + " for " + origin + " refused: " + r->message);
        return reply(Value(refusalAnswer(*r)));
    }
    std::optional<WebAuthenticationRefusal> refusal;
    auto context = webAuthenticationRequestContext(message.body, origin, refusal);
    if (!context) {
        // The refusal is preferred because it carries the exception name meant for the page. The
        // fallback wraps the error's description as NotAllowedError.
        const auto r = refusal.value_or(refused(kNotAllowedError, context.error().localizedDescription()));
        report("Passkeys: " + kind + " for " + origin + " refused: " + r.message);
        return reply(Value(refusalAnswer(r)));
    }
    // Copied out for the reports, as the completion outlives this call. It may differ from the
    // origin's host: a page on login.example.com can ask for example.com.
    const std::string rp = (*context)->relyingPartyIdentifier.value_or("");
    report("Passkeys: " + kind + " for " + rp + " from " + origin + " goes to the agent");
    // Holding a strong reference keeps this object alive until the agent answers, even if the
    // controller lets go of it while the user is deciding.
    auto self = shared_from_this();
    request_(*context, [self, reply, kind, rp](std::shared_ptr<JWXCredentialProtocol> credential, std::optional<outside::Error> error) {
        // Reporting and replying are moved to the main queue, whichever queue the agent's
        // completion runs on. Everything is captured by value because the completion's arguments
        // are gone by the time the block runs.
        outside::dispatch::Queue::main()->async([self, reply, kind, rp, credential, error] {
            // The credential decides the outcome, not the error. If both are missing, a made-up
            // "unknown" error takes the agent's place, which refusalOfAgentError turns into
            // NotAllowedError.
            if (!credential) {
                const auto r = refusalOfAgentError(error.value_or(JWXMakeAuthorizationError(JWXAuthorizationErrorCode::unknown, "No answer.")));
                self->report("Passkeys: " + kind + " for " + rp + " ended without a credential: " +
                             (error ? error->localizedDescription() : std::string("no answer")));
                return reply(Value(refusalAnswer(r)));
            }
            self->report("Passkeys: " + kind + " for " + rp + " answered with a credential");
            reply(Value(credentialAnswer(*credential)));
        });
    });
}

}  // namespace lumora::browser
