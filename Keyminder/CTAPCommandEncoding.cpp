#include "Keyminder/CTAPCommandEncoding.h"

#include <algorithm>
#include <vector>

#include "Keyminder/KeyminderLog.h"
#include "Keyminder/WevOptionConversion.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/CborItem.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/WebAuthn/JWXPublicKeyCredentialClientData.h"

namespace outside::keyminder::ctap {

namespace cbor = crypto::cbor;
using cbor::Item;

namespace {

// Builds items that stay valid in canonical order: every map is sorted when serialised.
Item canonicalCopy(const cbor_item_t* item);

Item sortedMap(std::vector<std::pair<Item, Item>> pairs) {
    std::vector<std::pair<Data, std::size_t>> order;
    for (std::size_t i = 0; i < pairs.size(); ++i) order.emplace_back(cbor::serialize(pairs[i].first.get()), i);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
        return a.first < b.first;
    });
    // A key that appears twice has no canonical form (and no meaning in CTAP2).
    for (std::size_t i = 1; i < order.size(); ++i)
        if (order[i].first == order[i - 1].first) return nullptr;
    Item map(cbor_new_definite_map(pairs.size()));
    for (const auto& [key, index] : order) cbor::addPair(map.get(), std::move(pairs[index].first), std::move(pairs[index].second));
    return map;
}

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
            return sortedMap(std::move(pairs));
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

Item prfValues(const JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues& values) {
    std::vector<std::pair<Item, Item>> pairs;
    pairs.emplace_back(cbor::text("first"), cbor::bytes(values.saltInput1));
    if (values.saltInput2) pairs.emplace_back(cbor::text("second"), cbor::bytes(*values.saltInput2));
    return sortedMap(std::move(pairs));
}

template <typename PRF>
Item prfInput(const PRF& prf) {
    std::vector<std::pair<Item, Item>> pairs;
    if (prf.inputValues) pairs.emplace_back(cbor::text("eval"), prfValues(*prf.inputValues));
    if (prf.perCredentialInputValues && !prf.perCredentialInputValues->empty()) {
        std::vector<std::pair<Item, Item>> byCredential;
        for (const auto& [id, values] : *prf.perCredentialInputValues)
            byCredential.emplace_back(cbor::text(base64URLEncode(id)), prfValues(values));
        pairs.emplace_back(cbor::text("evalByCredential"), sortedMap(std::move(byCredential)));
    }
    return sortedMap(std::move(pairs));
}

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
        Item entry = sortedMap(std::move(pairs));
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
    const std::int64_t residentKey = hzToWevCredentialCreationOptions(options, kCredentialKindPlatform).residentKey;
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

std::optional<Data> cborForHybrid(const JWXPublicKeyCredentialRegistrationExtensionInputs& inputs) {
    std::vector<std::pair<Item, Item>> pairs;
    if (inputs.largeBlob) {
        std::vector<std::pair<Item, Item>> support;
        support.emplace_back(cbor::text("support"),
                             cbor::text(inputs.largeBlob->supportRequirement ==
                                                JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob::SupportRequirement::required
                                            ? "required"
                                            : "preferred"));
        pairs.emplace_back(cbor::text("largeBlob"), sortedMap(std::move(support)));
    }
    if (inputs.prf) pairs.emplace_back(cbor::text("prf"), prfInput(*inputs.prf));
    if (pairs.empty()) return std::nullopt;
    return cbor::serialize(sortedMap(std::move(pairs)).get());
}

std::optional<Data> cborForHybrid(const JWXPublicKeyCredentialAssertionExtensionInputs& inputs) {
    std::vector<std::pair<Item, Item>> pairs;
    if (inputs.largeBlob) {
        std::vector<std::pair<Item, Item>> operation;
        using Write = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Write;
        if (const auto* write = std::get_if<Write>(&inputs.largeBlob->operation)) operation.emplace_back(cbor::text("write"), cbor::bytes(write->data));
        else operation.emplace_back(cbor::text("read"), boolean(true));
        pairs.emplace_back(cbor::text("largeBlob"), sortedMap(std::move(operation)));
    }
    if (inputs.prf) pairs.emplace_back(cbor::text("prf"), prfInput(*inputs.prf));
    if (pairs.empty()) return std::nullopt;
    return cbor::serialize(sortedMap(std::move(pairs)).get());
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
    Item ordered = sortedMap(std::move(pairs));
    if (!ordered) {
        authorizationLog().error("Unexpected command format", {});
        return command;
    }
    return withCommandByte(command[0], ordered);
}

Data encodeExtensionsIfNeeded(const Data& command, const JWXPublicKeyCredentialCreationOptions& options) {
    if (!options.extensions || (!options.extensions->prf && !options.extensions->largeBlob)) return command;
    auto encoded = cborForHybrid(*options.extensions);
    if (!encoded) {
        authorizationLog().error("Could not encode extensions", {});
        return command;
    }
    return insertExtensionsCBOR(*encoded, command, kMakeCredentialExtensionsKey);
}

Data encodeExtensionsIfNeeded(const Data& command, const JWXPublicKeyCredentialAssertionOptions& options) {
    if (!options.extensions || (!options.extensions->prf && !options.extensions->largeBlob)) return command;
    auto encoded = cborForHybrid(*options.extensions);
    if (!encoded) {
        authorizationLog().error("Could not encode extensions", {});
        return command;
    }
    return insertExtensionsCBOR(*encoded, command, kGetAssertionExtensionsKey);
}

std::pair<Data, Data> encodeMakeCredentialCommand(const JWXPublicKeyCredentialCreationOptions& options,
                                                  std::uint64_t availability) {
    const Data json = clientData(JWXPublicKeyCredentialClientData::OperationType::create, options.clientDataJSON, options.challenge,
                                 options.relyingPartyIdentifier);
    std::vector<std::pair<Item, Item>> members;
    members.emplace_back(cbor::integer(1), cbor::bytes(signedHash(options.clientDataHash, json)));
    {
        std::vector<std::pair<Item, Item>> rp;
        rp.emplace_back(cbor::text("id"), cbor::text(options.relyingPartyIdentifier));
        members.emplace_back(cbor::integer(2), sortedMap(std::move(rp)));
    }
    {
        std::vector<std::pair<Item, Item>> user;
        user.emplace_back(cbor::text("id"), cbor::bytes(options.userIdentifier));
        user.emplace_back(cbor::text("name"), cbor::text(options.userName));
        user.emplace_back(cbor::text("displayName"), cbor::text(options.userDisplayName.value_or(options.userName)));
        members.emplace_back(cbor::integer(3), sortedMap(std::move(user)));
    }
    {
        std::vector<std::int64_t> algorithms = options.supportedAlgorithmIdentifiers;
        if (algorithms.empty()) algorithms.push_back(-7);
        Item params(cbor_new_definite_array(algorithms.size()));
        for (auto alg : algorithms) {
            std::vector<std::pair<Item, Item>> entry;
            entry.emplace_back(cbor::text("alg"), cbor::integer(alg));
            entry.emplace_back(cbor::text("type"), cbor::text("public-key"));
            Item e = sortedMap(std::move(entry));
            cbor_array_push(params.get(), e.get());
        }
        members.emplace_back(cbor::integer(4), std::move(params));
    }
    if (options.excludedCredentials && !options.excludedCredentials->empty())
        members.emplace_back(cbor::integer(5), descriptorList(*options.excludedCredentials));
    {
        std::vector<std::pair<Item, Item>> flags;
        if (wantsResidentKey(options)) flags.emplace_back(cbor::text("rk"), boolean(true));
        if (wantsVerification(options.userVerificationPreference, availability)) flags.emplace_back(cbor::text("uv"), boolean(true));
        if (!flags.empty()) members.emplace_back(cbor::integer(7), sortedMap(std::move(flags)));
    }
    const Data command = withCommandByte(kMakeCredential, sortedMap(std::move(members)));
    return {json, encodeExtensionsIfNeeded(command, options)};
}

std::pair<Data, Data> encodeGetAssertionCommand(const JWXPublicKeyCredentialAssertionOptions& options, std::uint64_t availability) {
    const Data json = clientData(JWXPublicKeyCredentialClientData::OperationType::get, options.clientDataJSON, options.challenge,
                                 options.relyingPartyIdentifier);
    std::vector<std::pair<Item, Item>> members;
    members.emplace_back(cbor::integer(1), cbor::text(options.relyingPartyIdentifier));
    members.emplace_back(cbor::integer(2), cbor::bytes(signedHash(options.clientDataHash, json)));
    if (options.allowedCredentials && !options.allowedCredentials->empty())
        members.emplace_back(cbor::integer(3), descriptorList(*options.allowedCredentials));
    if (wantsVerification(options.userVerificationPreference, availability)) {
        std::vector<std::pair<Item, Item>> flags;
        flags.emplace_back(cbor::text("uv"), boolean(true));
        members.emplace_back(cbor::integer(5), sortedMap(std::move(flags)));
    }
    const Data command = withCommandByte(kGetAssertion, sortedMap(std::move(members)));
    return {json, encodeExtensionsIfNeeded(command, options)};
}

}  // namespace outside::keyminder::ctap
