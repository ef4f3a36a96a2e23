/*
 * Describes the calls between the identity store's service and its clients, and turns their
 * arguments and replies into values that can be sent and back again. Both sides start from one
 * method table; the service side then names the classes allowed in incoming arguments, and the
 * client side those allowed in replies. Identities and states travel as keyed archives. Decoding
 * checks the shape of what arrives and gives no result, or a store error for write replies, when
 * it does not fit.
 */
#include "Plinthor/IdentityStore/XJBrokerwellProtocol.h"

#include <array>

#include "Outside/IPC/Interface.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"

namespace XJBrokerwellProtocol {
namespace {

using Classes = std::vector<std::string>;
const std::string kIdentity(XJCredentialIdentity::className);
const std::string kPassword(XJCredentialIdentity::passwordClassName);
const std::string kPasskey(XJCredentialIdentity::passkeyClassName);
const std::string kOneTimeCode(XJCredentialIdentity::oneTimeCodeClassName);
const std::string kState(XJCredentialProviderExtensionState::className);

// Makes a new table for each caller, so the classes one side sets do not show up in the other. A
// new method is added here once for both sides, and its classes in the functions below.
std::shared_ptr<outside::ipc::Interface> methods() {
    auto i = outside::ipc::Interface::make("XJBrokerwellProtocol");
    i->addMethod(getCredentialProviderExtensionState, 0, true)
        .addMethod(saveCredentialIdentities, 1, true)
        .addMethod(removeCredentialIdentities, 1, true)
        .addMethod(removeAllCredentialIdentities, 0, true)
        .addMethod(replaceCredentialIdentities, 1, true)
        .addMethod(fetchPasswordsForExtension, 2, true)
        .addMethod(fetchPasswords, 1, true)
        .addMethod(fetchPasskeys, 1, true)
        .addMethod(fetchAllPasskeys, 0, true)
        .addMethod(fetchAllForExtension, 2, true)
        .addMethod(fetchAll, 1, true)
        .addMethod(fetchOneTimeCodesForExtension, 2, true)
        .addMethod(fetchOneTimeCodes, 1, true)
        .addMethod(fetchForService, 3, true)
        .addMethod(removeStoreForApplication, 1, true);
    return i;
}

}  // namespace

std::shared_ptr<const outside::ipc::Interface> serviceInterface() {
    // Built on first use and shared from then on. C++ runs this initialization once even when
    // several threads arrive together, and the result is const, so it needs no lock.
    static const std::shared_ptr<const outside::ipc::Interface> interface = [] {
        auto i = methods();
        // Writes may carry identities of every kind.
        for (auto selector : {saveCredentialIdentities, removeCredentialIdentities, replaceCredentialIdentities}) {
            // Index 0 is the list of identities, the only argument of these three methods. The
            // client side passes a further true, which marks its classes as belonging to the
            // reply.
            i->setClasses(selector, 0, Classes{kIdentity});
        }
        return i;
    }();
    return interface;
}

std::shared_ptr<const outside::ipc::Interface> clientInterface() {
    static const std::shared_ptr<const outside::ipc::Interface> interface = [] {
        auto i = methods();
        // Only replies are listed on this side. The write methods are absent because their reply
        // holds a flag and an error, not archived objects.
        i->setClasses(getCredentialProviderExtensionState, 0, Classes{kState}, true);
        for (auto selector : {fetchPasswordsForExtension, fetchPasswords, fetchForService}) {
            i->setClasses(selector, 0, Classes{kIdentity}, true);
        }
        for (auto selector : {fetchPasskeys, fetchAllPasskeys, fetchAll}) {
            i->setClasses(selector, 0, Classes{kIdentity, kPasskey}, true);
        }
        // This reply names the password class where the other mixed ones name the base class, so
        // the two sets are not interchangeable.
        i->setClasses(fetchAllForExtension, 0, Classes{kPassword, kPasskey}, true);
        for (auto selector : {fetchOneTimeCodesForExtension, fetchOneTimeCodes}) {
            i->setClasses(selector, 0, Classes{kOneTimeCode}, true);
        }
        return i;
    }();
    return interface;
}

// Null identities and those that cannot be archived are left out, so the result can be shorter
// than the input and positions need not correspond: {a, null, b} becomes two elements.
outside::Value encodeIdentities(const std::vector<XJCredentialIdentityPtr>& identities) {
    outside::Value::Array array;
    array.reserve(identities.size());
    for (const auto& identity : identities) {
        if (!identity) continue;
        auto bytes = outside::KeyedArchiver::archivedData(*identity);
        if (bytes) array.emplace_back(std::move(*bytes));
    }
    return outside::Value(std::move(array));
}

// All or nothing: one element that is not data, or does not unarchive within the allowed classes,
// rejects the whole list. An empty array is valid and gives an empty list, which callers can tell
// from nullopt.
std::optional<std::vector<XJCredentialIdentityPtr>> decodeIdentities(const outside::Value& value,
                                                                     const outside::AllowedClasses& allowed) {
    const auto* array = value.asArray();
    if (!array) return std::nullopt;
    std::vector<XJCredentialIdentityPtr> out;
    out.reserve(array->size());
    for (const auto& element : *array) {
        const auto* bytes = element.asData();
        if (!bytes) return std::nullopt;
        auto identity = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJCredentialIdentity>(*bytes, allowed);
        if (!identity) return std::nullopt;
        out.push_back(std::move(*identity));
    }
    return out;
}

outside::Value encodeStrings(const std::vector<std::string>& strings) {
    outside::Value::Array array;
    for (const auto& s : strings) array.emplace_back(s);
    return outside::Value(std::move(array));
}

// As with identities, one element of the wrong type rejects the whole list, so a string followed
// by a number gives nullopt and not the string alone.
std::optional<std::vector<std::string>> decodeStrings(const outside::Value& value) {
    const auto* array = value.asArray();
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *array) {
        if (!element.asString()) return std::nullopt;
        out.push_back(*element.asString());
    }
    return out;
}

namespace {

// When archiving fails the result is a null value, which decodeState turns into nullptr.
outside::Value archivedState(const XJCredentialProviderExtensionState& state) {
    auto bytes = outside::KeyedArchiver::archivedData(state);
    return bytes ? outside::Value(std::move(*bytes)) : outside::Value();
}

// The shared archives hold only the two flags, so a state with one of these strings must not use
// them or the string would be lost.
bool isPlain(const XJCredentialProviderExtensionState& state) {
    return !state.localizedDisplayName() && !state.credentialIdentityStoreIdentifier() && !state.providerBundleID() &&
           !state.providerExtensionBundleID();
}

// The archives of the states without strings, the only ones the service answers a state
// request with: one for each of enabled and incremental updates on or off (index enabled * 2
// + incremental). Written once by the archiver itself, so they are its very bytes; a state
// request then neither archives nor unarchives anything. Immutable once made; the values
// share their bytes with every copy.
const std::array<outside::Value, 4>& plainStateArchives() {
    static const std::array<outside::Value, 4> archives = [] {
        std::array<outside::Value, 4> made;
        // Counts through the four flag pairs: 0 is both off, 1 incremental only, 2 enabled only, 3
        // both on. encodeState and decodeState use the same numbering, so the three have to change
        // together.
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = archivedState(XJCredentialProviderExtensionState(i >= 2, i % 2 == 1));
        return made;
    }();
    return archives;
}

}  // namespace

outside::Value encodeState(const XJCredentialProviderExtensionState& state) {
    if (isPlain(state))
        return plainStateArchives()[(state.isEnabled() ? 2 : 0) + (state.supportsIncrementalUpdates() ? 1 : 0)];
    return archivedState(state);
}

// Gives nullptr when the value is not data or does not unarchive. A match with a plain archive
// still makes a new object, so callers do not share one state.
std::shared_ptr<XJCredentialProviderExtensionState> decodeState(const outside::Value& value) {
    const auto* bytes = value.asData();
    if (!bytes) return nullptr;
    // Bytes equal to a plain state's archive decode to that state (the unarchiver's answer
    // for them); anything else is unarchived with the state's class alone allowed.
    const auto& plain = plainStateArchives();
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const auto* archive = plain[i].asData();
        // An archive that could not be made is a null value without data, and is skipped here.
        if (archive && *archive == *bytes) return std::make_shared<XJCredentialProviderExtensionState>(i >= 2, i % 2 == 1);
    }
    auto state = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJCredentialProviderExtensionState>(
        *bytes, {XJCredentialProviderExtensionState::className});
    return state ? *state : nullptr;
}

// The reply has two entries even on success, with null standing for no error. decodeWriteReply
// also accepts the flag alone.
outside::Value::Array encodeWriteReply(bool success, const std::optional<outside::Error>& error) {
    return outside::Value::Array{outside::Value(success), error ? outside::Value(*error) : outside::Value()};
}

// For example, (true) gives success without an error, (false, null) a failure without one, and
// (true, "text") is malformed and becomes a failure with the NoStore error.
std::pair<bool, std::optional<outside::Error>> decodeWriteReply(const outside::Value::Array& reply) {
    // The service's answer as it gave it (a failure without an error stays one). A reply that
    // is not (flag, error or null) is no answer: like a lost connection, store error 0.
    const bool wellFormed = (reply.size() == 1 || reply.size() == 2) && reply[0].asBool().has_value() &&
                            (reply.size() == 1 || reply[1].isNull() || reply[1].asError());
    if (!wellFormed) {
        return {false, outside::Error(XJExternalCredentialIdentityStoreErrorDomain, XJExternalCredentialIdentityStoreErrorNoStore)};
    }
    std::optional<outside::Error> error;
    if (reply.size() == 2) {
        if (auto e = reply[1].asError()) error = *e;
    }
    // The flag can be read without another check because a reply without one has already returned
    // above. An error sent along with true is passed on as well.
    return {*reply[0].asBool(), std::move(error)};
}

}  // namespace XJBrokerwellProtocol
