// One suggestion of the contacts autocompletion: a single address of a contact, or a contact
// group whose members are suggestions of their own. Reading a group's members can fail (the
// group may have been removed since it was suggested).
//
// A value; its members are read through a function the suggester gives it, so copies share
// that function. Equality compares what is shown, not the member reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::contacts {

struct ContactAutocompleteResult {
    enum class Type : std::int64_t { contact = 0, group = 1 };
    enum class AddressType : std::int64_t { other = 0, email = 1, phoneNumber = 2 };

    Type resultType = Type::contact;
    std::string identifier;
    std::string displayName;
    std::string address;
    AddressType addressType = AddressType::other;
    // The calling code of the country the number was suggested for (digits).
    std::string countryCode;
    std::function<Result<std::vector<ContactAutocompleteResult>>()> membersReader;

    bool isGroup() const { return resultType == Type::group; }
    // A group without a member reader has no members; any other suggestion has none either.
    Result<std::vector<ContactAutocompleteResult>> members() const {
        if (!membersReader) return std::vector<ContactAutocompleteResult>{};
        return membersReader();
    }

    friend bool operator==(const ContactAutocompleteResult& a, const ContactAutocompleteResult& b) {
        return a.resultType == b.resultType && a.identifier == b.identifier && a.displayName == b.displayName &&
               a.address == b.address && a.addressType == b.addressType && a.countryCode == b.countryCode;
    }
};

// Names suggestions for people: by the display name alone, without the address (empty for a
// suggestion without a name).
struct ContactAutocompleteResultNamer {
    std::string displayString(const ContactAutocompleteResult& result) const { return result.displayName; }
};

}  // namespace outside::contacts
