// One entry of the "FINGERPRINTING_SCRIPTS" list: a script host whose fingerprinting is
// restricted, with the script categories it may still use. Immutable value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Cloakwise/SharedReference.h"

// Script categories, as bits of an unsigned 64-bit set.
enum UQScriptCategory : std::uint64_t {
    UQScriptCategoryAudio = 0x1,
    UQScriptCategoryCanvas = 0x2,
    UQScriptCategoryCookies = 0x4,
    UQScriptCategoryHardwareConcurrency = 0x8,
    UQScriptCategoryLocalStorage = 0x10,
    UQScriptCategoryPayments = 0x20,
    UQScriptCategoryQueryParameters = 0x40,
    UQScriptCategoryReferrer = 0x80,
    UQScriptCategoryScreenOrViewport = 0x100,
    UQScriptCategorySpeech = 0x200,
    UQScriptCategoryFormControls = 0x400,
};

// The set of the names ("audio", "canvas", ...; exact, case-sensitive); unknown names add nothing.
std::uint64_t scriptCategoriesFromNames(const std::vector<std::string>& names);
// The names of the set's bits in ascending bit order; bits above 0x400 are ignored.
std::vector<std::string> namesFromScriptCategories(std::uint64_t categories);

class UQFingerprintingScript {
public:
    UQFingerprintingScript(UQSharedText host, bool isFirstParty, bool isTopDomain, std::uint64_t allowedCategories = 0)
        : firstParty_(isFirstParty), topDomain_(isTopDomain), host_(std::move(host)), allowedCategories_(allowedCategories) {}

    bool isFirstParty() const { return firstParty_; }
    bool isTopDomain() const { return topDomain_; }
    const std::string& host() const { return UQTextOf(host_); }
    std::uint64_t allowedCategories() const { return allowedCategories_; }
    // e.g. "(*.)cdn (3p) allowed=audio,canvas" or "cdn (1p)".
    std::string description() const;

private:
    bool firstParty_ = false;
    bool topDomain_ = false;
    UQSharedText host_;
    std::uint64_t allowedCategories_ = 0;
};
