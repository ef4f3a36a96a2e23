// The "STORAGE_ACCESS_USER_AGENT_STRING_QUIRKS" list: the user agent text to present to a
// domain. Built from decoded JSON objects (domain -> text); entries of other types are dropped,
// counted and logged once. Immutable values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Cloakwise/ListDescription.h"

#include "Cloakwise/SharedReference.h"
#include "Outside/Base/Value.h"

class UQStorageAccessUserAgentStringQuirk {
public:
    UQStorageAccessUserAgentStringQuirk(UQSharedText domain, UQSharedText userAgentString)
        : domain_(std::move(domain)), userAgentString_(std::move(userAgentString)) {}

    const std::string& domain() const { return UQTextOf(domain_); }
    const std::string& userAgentString() const { return UQTextOf(userAgentString_); }
    // "<domain> - <user agent>", or the user agent alone when the domain is empty.
    std::string description() const { return domain().empty() ? userAgentString() : domain() + " - " + userAgentString(); }

private:
    UQSharedText domain_;
    UQSharedText userAgentString_;
};

class UQStorageAccessUserAgentStringQuirksData {
public:
    explicit UQStorageAccessUserAgentStringQuirksData(const outside::Value& quirks);

    const std::vector<UQStorageAccessUserAgentStringQuirk>& quirks() const { return quirks_; }
    std::int32_t skippedCount() const { return skipped_; }
    // The description of the quirks list.
    std::string description() const { return Cloakwise::describeList(quirks_); }

private:
    std::vector<UQStorageAccessUserAgentStringQuirk> quirks_;
    std::int32_t skipped_ = 0;
};
