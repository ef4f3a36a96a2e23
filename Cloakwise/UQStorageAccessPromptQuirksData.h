// The "STORAGE_ACCESS_PROMPT_QUIRKS" list: named quirks, each pairing domains with the
// domains that share storage access with them, on some trigger pages ("*": every page).
// Built from decoded JSON objects; malformed entries are dropped, counted and logged once.
// Immutable values.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Cloakwise/ListDescription.h"

#include "Cloakwise/SharedReference.h"
#include "Outside/Base/Value.h"

// A quirk's domain data as its maker hands it over, shared with the quirk.
using UQSharedDomainData = std::shared_ptr<outside::Value::Dictionary>;

class UQStorageAccessPromptQuirk {
public:
    // Checks the quirk's object: "quirkDomains" (object: domain -> array of domain strings)
    // and optional "triggerPages" (array of strings). Always yields a quirk; an invalid one
    // keeps no name, domains or pages. A valid one holds the domain data itself: its domains
    // and pages are the data's own "quirkDomains" and "triggerPages" values, so a maker that
    // changes the data afterwards changes the quirk's view of them.
    UQStorageAccessPromptQuirk(UQSharedText name, UQSharedDomainData domainData);
    // The form from domain pairings makes no quirk, whatever it is given: quirks come from
    // their domain data only.
    static std::optional<UQStorageAccessPromptQuirk> withDomainPairings(const UQSharedText& name,
                                                                        const outside::Value::Dictionary& domainPairings);

    const std::string& name() const { return UQTextOf(name_); }
    // Domain -> array of the domains paired with it; empty for an invalid quirk.
    const outside::Value::Dictionary& quirkDomains() const;
    // The data's "triggerPages", or the one page "*" when it names none.
    const outside::Value::Array& triggerPages() const;
    bool isValid() const { return valid_; }
    // Always absent: nothing sets it.
    const std::optional<outside::Value::Dictionary>& domainPairings() const { return domainPairings_; }
    // "<domain>: [<a>, <b>]" per entry, joined by "; ".
    std::string describeQuirkDomains() const;
    // "<name> - <domains> - [<pages>]", or the domains alone when the name is empty.
    std::string description() const;

private:
    UQSharedText name_;
    UQSharedDomainData domainData_;
    bool valid_ = false;
    std::optional<outside::Value::Dictionary> domainPairings_;
};

class UQStorageAccessPromptQuirksData {
public:
    // `quirks`: the array of decoded JSON objects of the list's lines; anything else counts
    // as INT32_MAX skipped entries.
    explicit UQStorageAccessPromptQuirksData(const outside::Value& quirks);

    const std::vector<UQStorageAccessPromptQuirk>& quirks() const { return quirks_; }
    std::int32_t skippedCount() const { return skipped_; }
    // The description of the quirks list.
    std::string description() const { return Cloakwise::describeList(quirks_); }

private:
    std::vector<UQStorageAccessPromptQuirk> quirks_;
    std::int32_t skipped_ = 0;
};
