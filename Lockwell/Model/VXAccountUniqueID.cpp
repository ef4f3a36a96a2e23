/*
 * Derives an account's identity from a saved record and turns identities into text keys and
 * hashes. The record's credential type decides which of two kinds is built, and the outer
 * identifier then forwards hashing, text and group changes to the kind it holds. Both text forms
 * go through the same quoting helpers, so a change to the quoting rules changes the keys of both
 * kinds.
 */
#include "Lockwell/Model/VXAccountUniqueID.h"

#include "Lockwell/Model/VXMemberwiseHash.h"
#include "Outside/Base/DataEncoding.h"

namespace {

// An empty value needs quotes only in a list: a list holding one empty element would otherwise
// read as [], the same as an empty list. Outside a list, "user=;" is already distinct from
// "user=nil;".
bool needsQuoting(std::string_view value, bool inList) {
    if (value == "nil") return true;
    if (inList && value.empty()) return true;
    return value.find_first_of(";=,[]\"\\") != std::string_view::npos;
}

void appendValue(std::string& out, std::string_view value, bool inList = false) {
    if (!needsQuoting(value, inList)) {
        out += value;
        return;
    }
    out += '"';
    for (char c : value) {
        // The backslash is escaped as well as the quote, so a value ending in a backslash cannot
        // swallow the closing quote: a"b becomes "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

void appendOptional(std::string& out, const std::optional<std::string>& value) {
    if (value) appendValue(out, *value);
    else out += "nil";
}

template <typename ID>
void appendOptionalID(std::string& out, const std::optional<ID>& value) {
    if (value) appendValue(out, value->rawValue);
    else out += "nil";
}

// Folds empty text into absent, so a record with an empty title and one with no title get the same
// identity.
std::optional<std::string> nonEmptyText(const std::optional<std::string>& s) {
    if (!s || s->empty()) return std::nullopt;
    return s;
}

}  // namespace

using vx::hashing::mix;

// Covers the same fields as the defaulted equality. A field added to the struct belongs here and
// in description(): without it there, two unequal identifiers could share one text key.
std::size_t VXAccountCombinedUniqueID::hash() const {
    return vx::hashing::hashAll(customTitle, userName, protectionSpaces, passkeyRelyingPartyID, passkeyCredentialID, groupID);
}

std::size_t VXAccountSIWZUniqueID::hash() const {
    return vx::hashing::hashAll(customTitle, userID, serviceName, clientID, privateEmail, groupID);
}

std::size_t VXAccountUniqueID::hash() const {
    std::size_t seed = 0;
    mix(seed, kind_.index());
    mix(seed, std::visit([](const auto& k) { return k.hash(); }, kind_));
    return seed;
}

std::string VXAccountCombinedUniqueID::description() const {
    std::string out;
    out.reserve(101);
    out += "customTitle=";
    appendOptional(out, customTitle);
    out += "; user=";
    appendOptional(out, userName);
    out += "; protectionSpaces=[";
    for (std::size_t i = 0; i < protectionSpaces.size(); ++i) {
        if (i) out += ", ";
        appendValue(out, protectionSpaces[i], true);
    }
    out += "]; passkey_rpid=";
    appendOptionalID(out, passkeyRelyingPartyID);
    out += "; passkey_credentialID=";
    // The identifier's bytes, written in hex, which never needs quoting (a text that is no
    // Base64, which no store writes, in the hex of its own bytes).
    if (passkeyCredentialID) {
        const auto bytes = KRTSavedAccount::passkeyCredentialIDBytes(*passkeyCredentialID);
        const auto& text = passkeyCredentialID->rawValue;
        out += outside::hexEncode(bytes ? *bytes : outside::Data(text.begin(), text.end()));
    } else {
        out += "nil";
    }
    out += "; groupID=";
    appendOptionalID(out, groupID);
    out += ';';
    return out;
}

std::string VXAccountSIWZUniqueID::description() const {
    std::string out;
    out.reserve(84);
    out += "customTitle=";
    appendOptional(out, customTitle);
    out += "; userID=";
    appendValue(out, userID);
    out += "; serviceName=";
    appendOptional(out, serviceName);
    out += "; clientID=";
    appendValue(out, clientID.rawValue);
    out += "; privateEmail=";
    appendOptional(out, privateEmail);
    out += "; groupID=";
    appendOptionalID(out, groupID);
    out += ';';
    return out;
}

VXAccountUniqueID VXAccountUniqueID::forSavedAccount(const KRTSavedAccount& record) {
    auto customTitle = nonEmptyText(record.customTitle());
    auto group = record.sharedGroupID();
    auto types = record.credentialTypes();
    // Only a record whose types equal exactly this value, and which has the sign-in account
    // dereferenced below, takes this branch; any other falls through to the combined kind.
    if (types == KRTSavedAccountCredentialTypeSignInWithZantic && record.signInWithZanticAccount()) {
        const auto& siwz = *record.signInWithZanticAccount();
        VXAccountSIWZUniqueID id;
        id.customTitle = customTitle;
        id.userID = siwz.userID.rawValue;
        // Taken as it stands, unlike the title: an empty service name and an absent one remain
        // different identities.
        id.serviceName = record.serviceName();
        id.clientID = siwz.clientID;
        id.privateEmail = siwz.privateEmail;
        id.groupID = group;
        return VXAccountUniqueID(std::move(id));
    }
    VXAccountCombinedUniqueID id;
    id.customTitle = customTitle;
    id.userName = nonEmptyText(record.user());
    for (const auto& space : record.protectionSpaces()) {
        // An empty protocol counts as https and port 0 is left out, so host a with neither gives
        // "https:a", and with port 8443 "https:a:8443". The record's order is kept and matters,
        // since the lists are compared element by element.
        std::string text = space.protocol.empty() ? std::string("https") : space.protocol;
        text += ':';
        text += space.host;
        if (space.port != 0) {
            text += ':';
            text += std::to_string(space.port);
        }
        id.protectionSpaces.push_back(std::move(text));
    }
    id.passkeyRelyingPartyID = record.passkeyRelyingPartyID();
    id.passkeyCredentialID = record.passkeyCredentialID();
    id.groupID = group;
    return VXAccountUniqueID(std::move(id));
}

std::string VXAccountUniqueID::description() const {
    return std::visit([](const auto& k) { return k.description(); }, kind_);
}

void VXAccountUniqueID::setGroupID(std::optional<KRTSavedAccount::GroupID> groupID) {
    // The visitor runs once, for the kind held, so moving from the argument is sound. A text or
    // hash taken before the group changed no longer matches this identifier.
    std::visit([&](auto& k) { k.groupID = std::move(groupID); }, kind_);
}
