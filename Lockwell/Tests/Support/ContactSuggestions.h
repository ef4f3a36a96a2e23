// Contact suggestions as the add-members tests make and read them: an e-mail suggestion for a
// name and an address, and the addresses of a list of suggestions in order.
#pragma once

#include <string>
#include <vector>

#include "Outside/Contacts/ContactAutocompleteResult.h"

namespace lockwell::testing {

inline outside::contacts::ContactAutocompleteResult emailSuggestion(std::string name, std::string address) {
    outside::contacts::ContactAutocompleteResult s;
    s.identifier = address;
    s.displayName = std::move(name);
    s.address = std::move(address);
    s.addressType = outside::contacts::ContactAutocompleteResult::AddressType::email;
    return s;
}

inline std::vector<std::string> suggestionAddresses(const std::vector<outside::contacts::ContactAutocompleteResult>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.address);
    return out;
}

}  // namespace lockwell::testing
