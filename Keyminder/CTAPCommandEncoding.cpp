#include "Keyminder/_CTAPCommandEncoding.h"

#include <vector>

#include "Keyminder/KeyminderLog.h"
#include "Outside/Crypto/CborItem.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthenticatorGetAssertionCommand.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthenticatorMakeCredentialCommand.h"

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

// `map` is never null here: callers pass maps they built from unique keys.
Data withCommandByte(std::uint8_t command, const Item& map) {
    Data out{command};
    Data body = cbor::serialize(map.get());
    out.insert(out.end(), body.begin(), body.end());
    return out;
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

}  // namespace outside::keyminder::ctap
