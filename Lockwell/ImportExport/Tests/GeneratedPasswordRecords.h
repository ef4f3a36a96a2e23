// Records of the browser's generated-password store for the tests of this folder.
#pragma once

#include <optional>
#include <string>

#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"

namespace generated_password_testing {

// A protection space of a website.
inline outside::marrowin::ProtectionSpace site(const std::string& host) {
    outside::marrowin::ProtectionSpace space;
    space.host = host;
    return space;
}

// A date `hours` after 2026-06-15 12:00 UTC.
inline outside::Date at(double hours) { return outside::Date::fromISO8601("2026-06-15T12:00:00Z")->addingSeconds(hours * 3600); }

// A website record (no host: one from private browsing).
inline KRTGeneratedPasswordPtr record(std::optional<std::string> host, std::string password, outside::Date date,
                                      std::int64_t type = KRTGeneratedPassword::domain, std::optional<std::string> displayName = std::nullopt) {
    KRTGeneratedPassword::Fields fields;
    if (host) fields.protectionSpace = site(*host);
    fields.password = std::move(password);
    fields.generationDate = date;
    fields.serviceIdentifierType = type;
    fields.displayName = std::move(displayName);
    fields.wasGeneratedInPrivateBrowsingSession = !host && type != KRTGeneratedPassword::app;
    return KRTGeneratedPassword::make(std::move(fields));
}

}  // namespace generated_password_testing
