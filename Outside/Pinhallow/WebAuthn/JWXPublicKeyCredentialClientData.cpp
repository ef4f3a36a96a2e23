#include "Outside/Pinhallow/WebAuthn/JWXPublicKeyCredentialClientData.h"

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"

namespace {

// A JSON string as the standard's serialisation writes it: quote and backslash escaped,
// control characters as \u00XX, everything else (UTF-8) unchanged.
void appendString(std::string& out, std::string_view s) {
    static const char* const kHex = "0123456789abcdef";
    out.push_back('"');
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            out += "\\u00";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

}  // namespace

const char* JWXPublicKeyCredentialClientData::typeString(OperationType type) {
    return type == OperationType::create ? "webauthn.create" : "webauthn.get";
}

outside::Data JWXPublicKeyCredentialClientData::toWebAuthnJSON() const {
    std::string json = "{\"type\":";
    appendString(json, typeString(operationType));
    json += ",\"challenge\":";
    appendString(json, outside::base64URLEncode(challenge));
    json += ",\"origin\":";
    appendString(json, origin);
    if (isCrossOrigin) json += *isCrossOrigin ? ",\"crossOrigin\":true" : ",\"crossOrigin\":false";
    if (topOrigin) {
        json += ",\"topOrigin\":";
        appendString(json, *topOrigin);
    }
    json += "}";
    return outside::Data(json.begin(), json.end());
}

outside::Data JWXPublicKeyCredentialClientData::clientDataHash() const {
    const auto digest = outside::crypto::Sha256::hash(toWebAuthnJSON());
    return outside::Data(digest.begin(), digest.end());
}
