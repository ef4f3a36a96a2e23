#include "Keyminder/_CTAPCommandEncoding.h"

#include <vector>

#include "Keyminder/KeyminderLog.h"
#include "Keyminder/WevOptionConversion.h"
#include "Outside/Crypto/CborItem.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthenticatorGetAssertionCommand.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthenticatorMakeCredentialCommand.h"
#include "Outside/Pinhallow/WebAuthn/JWXPublicKeyCredentialClientData.h"

namespace outside::keyminder::ctap {

namespace cbor = crypto::cbor;
using cbor::Item;

namespace {

using MakeCredentialKeys = HZCTAPAuthenticatorMakeCredentialCommand::CodingKeys;
using GetAssertionKeys = HZCTAPAuthenticatorGetAssertionCommand::CodingKeys;

template <typename CodingKey>
Item member(CodingKey key) {
    return cbor::integer(static_cast<std::int64_t>(key));
}

// Copies a decoded item with every map in canonical order; null when that is impossible.
Item canonicalCopy(const cbor_item_t* item) {
    switch (cbor_typeof(item)) {
        case CBOR_TYPE_MAP: {
            if (!cbor_map_is_definite(item)) return nullptr;
            std::vector<std::pair<Item, Item>> pairs;
            const std::size_t n = cbor_map_size(item);
            cbor_pair* source = cbor_map_handle(item);
            for (std::size_t i = 0; i < n; ++i) {
                Item k = canonicalCopy(source[i].key);
                Item v = canonicalCopy(source[i].value);
                if (!k || !v) return nullptr;
                pairs.emplace_back(std::move(k), std::move(v));
            }
            return cbor::canonicalMap(std::move(pairs));
        }
        case CBOR_TYPE_ARRAY: {
            if (!cbor_array_is_definite(item)) return nullptr;
            const std::size_t n = cbor_array_size(item);
            Item array(cbor_new_definite_array(n));
            for (std::size_t i = 0; i < n; ++i) {
                Item element = canonicalCopy(cbor_array_handle(item)[i]);
                if (!element) return nullptr;
                cbor_array_push(array.get(), element.get());
            }
            return array;
        }
        case CBOR_TYPE_UINT:
        case CBOR_TYPE_NEGINT: {
            auto v = cbor::intValue(item);
            if (!v) return nullptr;
            return cbor::integer(*v);
        }
        case CBOR_TYPE_BYTESTRING: {
            auto v = cbor::byteValue(item);
            return v ? cbor::bytes(*v) : nullptr;
        }
        case CBOR_TYPE_STRING: {
            auto v = cbor::textValue(item);
            return v ? cbor::text(*v) : nullptr;
        }
        case CBOR_TYPE_FLOAT_CTRL:
            if (cbor_float_ctrl_is_ctrl(item)) return Item(cbor_build_ctrl(cbor_ctrl_value(item)));
            return nullptr;
        default:
            return nullptr;
    }
}

Item load(const Data& bytes) {
    std::size_t consumed = 0;
    Item item = cbor::loadPrefix(bytes, consumed);
    if (!item || consumed != bytes.size()) return nullptr;
    return item;
}

Item boolean(bool value) { return Item(cbor_build_bool(value)); }

Data clientData(JWXPublicKeyCredentialClientData::OperationType type, const std::optional<Data>& given,
                const std::optional<Data>& challenge, const std::string& rp) {
    if (given) return *given;
    return JWXPublicKeyCredentialClientData(type, challenge.value_or(Data{}), "https://" + rp, std::nullopt, false).toWebAuthnJSON();
}

Item descriptorList(const JWXPublicKeyCredentialDescriptorList& list) {
    Item array(cbor_new_definite_array(list.size()));
    for (const auto& d : list) {
        if (!d) continue;
        std::vector<std::pair<Item, Item>> pairs;
        pairs.emplace_back(cbor::text("id"), cbor::bytes(d->credentialID()));
        pairs.emplace_back(cbor::text("type"), cbor::text("public-key"));
        Item entry = cbor::canonicalMap(std::move(pairs));
        cbor_array_push(array.get(), entry.get());
    }
    return array;
}

// `map` is never null here: callers pass maps they built from unique keys.
Data withCommandByte(std::uint8_t command, const Item& map) {
    Data out{command};
    Data body = cbor::serialize(map.get());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool wantsVerification(const std::optional<std::string>& preference, std::uint64_t availability) {
    return availability == 2 && preference.value_or("preferred") != "discouraged";
}

// The hash the command signs: the caller's when it gave one, else SHA-256 of the JSON.
Data signedHash(const std::optional<Data>& given, const Data& json) {
    if (given) return *given;
    auto digest = crypto::Sha256::hash(json);
    return Data(digest.begin(), digest.end());
}

// The other device keeps discoverable credentials, so a preferred resident key is made one,
// as a required one is; discouraged or unset leaves rk out (false).
bool wantsResidentKey(const JWXPublicKeyCredentialCreationOptions& options) {
    const std::int64_t residentKey = PublicKeyCredentialManager::hzToWevCredentialCreationOptions(options, kCredentialKindPlatform).residentKey;
    return residentKey == wev::kWevResidentKeyRequired || residentKey == wev::kWevResidentKeyPreferred;
}

}  // namespace

std::optional<Data> canonicalCBOR(const Data& bytes) {
    Item item = load(bytes);
    if (!item) return std::nullopt;
    Item copy = canonicalCopy(item.get());
    if (!copy) return std::nullopt;
    return cbor::serialize(copy.get());
}

Data insertExtensionsCBOR(const Data& extensionsCBOR, const Data& command, std::uint64_t key) {
    Item extensions = load(extensionsCBOR);
    if (!extensions) {
        authorizationLog().error("Could not encode extensions", {});
        return command;
    }
    if (command.empty()) {
        authorizationLog().error("Unexpected command format", {});
        return command;
    }
    Item map = load(Data(command.begin() + 1, command.end()));
    if (!map || !cbor_isa_map(map.get()) || !cbor_map_is_definite(map.get())) {
        authorizationLog().error("Unexpected command format", {});
        return command;
    }
    std::vector<std::pair<Item, Item>> pairs;
    const std::size_t n = cbor_map_size(map.get());
    cbor_pair* members = cbor_map_handle(map.get());
    for (std::size_t i = 0; i < n; ++i) {
        auto number = cbor::intValue(members[i].key);
        if (number && *number == static_cast<std::int64_t>(key)) continue;  // replaced, not merged
        Item k = canonicalCopy(members[i].key);
        Item v = canonicalCopy(members[i].value);
        if (!k || !v) {
            authorizationLog().error("Unexpected command format", {});
            return command;
        }
        pairs.emplace_back(std::move(k), std::move(v));
    }
    Item value = canonicalCopy(extensions.get());
    if (!value) {
        authorizationLog().error("Could not encode extensions", {});
        return command;
    }
    pairs.emplace_back(cbor::integer(static_cast<std::int64_t>(key)), std::move(value));
    Item ordered = cbor::canonicalMap(std::move(pairs));
    if (!ordered) {
        authorizationLog().error("Unexpected command format", {});
        return command;
    }
    return withCommandByte(command[0], ordered);
}

Data encodeExtensionsIfNeeded(const Data& command, const JWXPublicKeyCredentialCreationOptions& options) {
    if (!options.extensions || !options.extensions->hasAtLeastOneExtension()) return command;
    auto encoded = options.extensions->cborForHybrid();
    if (!encoded) {
        authorizationLog().error("Could not encode extensions", {});
        return command;
    }
    return insertExtensionsCBOR(*encoded, command, static_cast<std::uint64_t>(MakeCredentialKeys::extensions));
}

Data encodeExtensionsIfNeeded(const Data& command, const JWXPublicKeyCredentialAssertionOptions& options) {
    if (!options.extensions || !options.extensions->hasAtLeastOneExtension()) return command;
    auto encoded = options.extensions->cborForHybrid();
    if (!encoded) {
        authorizationLog().error("Could not encode extensions", {});
        return command;
    }
    return insertExtensionsCBOR(*encoded, command, static_cast<std::uint64_t>(GetAssertionKeys::extensions));
}

std::pair<Data, Data> encodeMakeCredentialCommandWithoutExtensions(const JWXPublicKeyCredentialCreationOptions& options,
                                                                   std::uint64_t availability,
                                                                   const Value::Array& /*authenticatorSupportedExtensions*/) {
    const Data json = clientData(JWXPublicKeyCredentialClientData::OperationType::create, options.clientDataJSON, options.challenge,
                                 options.relyingPartyIdentifier);
    std::vector<std::pair<Item, Item>> members;
    members.emplace_back(member(MakeCredentialKeys::clientDataHash), cbor::bytes(signedHash(options.clientDataHash, json)));
    {
        std::vector<std::pair<Item, Item>> rp;
        rp.emplace_back(cbor::text("id"), cbor::text(options.relyingPartyIdentifier));
        members.emplace_back(member(MakeCredentialKeys::rp), cbor::canonicalMap(std::move(rp)));
    }
    {
        std::vector<std::pair<Item, Item>> user;
        user.emplace_back(cbor::text("id"), cbor::bytes(options.userIdentifier));
        user.emplace_back(cbor::text("name"), cbor::text(options.userName));
        user.emplace_back(cbor::text("displayName"), cbor::text(options.userDisplayName.value_or(options.userName)));
        members.emplace_back(member(MakeCredentialKeys::user), cbor::canonicalMap(std::move(user)));
    }
    {
        std::vector<std::int64_t> algorithms = options.supportedAlgorithmIdentifiers;
        if (algorithms.empty()) algorithms.push_back(-7);
        Item params(cbor_new_definite_array(algorithms.size()));
        for (auto alg : algorithms) {
            std::vector<std::pair<Item, Item>> entry;
            entry.emplace_back(cbor::text("alg"), cbor::integer(alg));
            entry.emplace_back(cbor::text("type"), cbor::text("public-key"));
            Item e = cbor::canonicalMap(std::move(entry));
            cbor_array_push(params.get(), e.get());
        }
        members.emplace_back(member(MakeCredentialKeys::pubKeyCredParams), std::move(params));
    }
    if (options.excludedCredentials && !options.excludedCredentials->empty())
        members.emplace_back(member(MakeCredentialKeys::excludeList), descriptorList(*options.excludedCredentials));
    {
        std::vector<std::pair<Item, Item>> flags;
        if (wantsResidentKey(options)) flags.emplace_back(cbor::text("rk"), boolean(true));
        if (wantsVerification(options.userVerificationPreference, availability)) flags.emplace_back(cbor::text("uv"), boolean(true));
        if (!flags.empty()) members.emplace_back(member(MakeCredentialKeys::options), cbor::canonicalMap(std::move(flags)));
    }
    return {json, withCommandByte(kMakeCredential, cbor::canonicalMap(std::move(members)))};
}

std::pair<Data, Data> encodeGetAssertionCommandWithoutExtensions(const JWXPublicKeyCredentialAssertionOptions& options,
                                                                 std::uint64_t availability,
                                                                 const Value::Array& /*authenticatorSupportedExtensions*/) {
    const Data json = clientData(JWXPublicKeyCredentialClientData::OperationType::get, options.clientDataJSON, options.challenge,
                                 options.relyingPartyIdentifier);
    std::vector<std::pair<Item, Item>> members;
    members.emplace_back(member(GetAssertionKeys::rpId), cbor::text(options.relyingPartyIdentifier));
    members.emplace_back(member(GetAssertionKeys::clientDataHash), cbor::bytes(signedHash(options.clientDataHash, json)));
    if (options.allowedCredentials && !options.allowedCredentials->empty())
        members.emplace_back(member(GetAssertionKeys::allowList), descriptorList(*options.allowedCredentials));
    if (wantsVerification(options.userVerificationPreference, availability)) {
        std::vector<std::pair<Item, Item>> flags;
        flags.emplace_back(cbor::text("uv"), boolean(true));
        members.emplace_back(member(GetAssertionKeys::options), cbor::canonicalMap(std::move(flags)));
    }
    return {json, withCommandByte(kGetAssertion, cbor::canonicalMap(std::move(members)))};
}

std::pair<Data, Data> encodeMakeCredentialCommand(const JWXPublicKeyCredentialCreationOptions& options, std::uint64_t availability,
                                                  const Value::Array& authenticatorSupportedExtensions) {
    auto [json, command] = encodeMakeCredentialCommandWithoutExtensions(options, availability, authenticatorSupportedExtensions);
    return {std::move(json), encodeExtensionsIfNeeded(command, options)};
}

std::pair<Data, Data> encodeGetAssertionCommand(const JWXPublicKeyCredentialAssertionOptions& options, std::uint64_t availability,
                                                const Value::Array& authenticatorSupportedExtensions) {
    auto [json, command] = encodeGetAssertionCommandWithoutExtensions(options, availability, authenticatorSupportedExtensions);
    return {std::move(json), encodeExtensionsIfNeeded(command, options)};
}

}  // namespace outside::keyminder::ctap
