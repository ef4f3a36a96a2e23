// One entry of an account's websites-and-apps list while it is edited: a stable identity for
// rows, selection and focus, the text a row shows and edits, and what kind of entry it is.
// A plain value, hashable: a source feeds its id, its website and its type; a type feeds its
// case number (saved website 0, passkey relying party 1, additional website 2, app 3) and then
// the text it carries, if any.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "Outside/Base/UUID.h"

struct VXEditableCredentialAutoFillSource {
    struct SourceType {
        // A website saved with the account; `internalSite` is the site as stored.
        struct SavedAccountWebsite {
            std::string internalSite;
            friend bool operator==(const SavedAccountWebsite&, const SavedAccountWebsite&) = default;
        };
        struct App {
            std::string name;
            friend bool operator==(const App&, const App&) = default;
        };
        struct PasskeyRelyingParty { friend bool operator==(PasskeyRelyingParty, PasskeyRelyingParty) { return true; } };
        struct AdditionalWebsite { friend bool operator==(AdditionalWebsite, AdditionalWebsite) { return true; } };

        // In case order: the index is the case number.
        std::variant<SavedAccountWebsite, PasskeyRelyingParty, AdditionalWebsite, App> value;
        friend bool operator==(const SourceType&, const SourceType&) = default;

        bool isApp() const { return std::holds_alternative<App>(value); }
        bool isSavedAccountWebsite() const { return std::holds_alternative<SavedAccountWebsite>(value); }
        bool isPasskeyRelyingParty() const { return std::holds_alternative<PasskeyRelyingParty>(value); }

        int caseNumber() const;
        void hashInto(std::size_t& seed) const;
    };

    // A new entry has a fresh random id.
    VXEditableCredentialAutoFillSource() = default;
    VXEditableCredentialAutoFillSource(outside::UUID id, std::string website, SourceType type)
        : website(std::move(website)), type(std::move(type)), id_(std::move(id)) {}

    // The entry's identity, fixed once it is made: a list replaces an entry as a whole, and
    // edits its website and type in place.
    const outside::UUID& id() const { return id_; }
    std::string website;
    SourceType type;
    friend bool operator==(const VXEditableCredentialAutoFillSource&, const VXEditableCredentialAutoFillSource&) = default;

    void hashInto(std::size_t& seed) const;

private:
    outside::UUID id_ = outside::UUID::random();
};

template <>
struct std::hash<VXEditableCredentialAutoFillSource::SourceType> {
    std::size_t operator()(const VXEditableCredentialAutoFillSource::SourceType& type) const {
        std::size_t seed = 0;
        type.hashInto(seed);
        return seed;
    }
};

template <>
struct std::hash<VXEditableCredentialAutoFillSource> {
    std::size_t operator()(const VXEditableCredentialAutoFillSource& source) const {
        std::size_t seed = 0;
        source.hashInto(seed);
        return seed;
    }
};
