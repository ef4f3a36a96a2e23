// Helpers shared by the conversions of identity store records into the identities provider
// extensions see.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"

class XJCredentialIdentity;

namespace outside::keystile {

// URL and app keep their kind; every other number is a domain.
inline HZCredentialServiceIdentifierType foldedServiceIdentifierType(std::int64_t raw) {
    if (raw == 1) return HZCredentialServiceIdentifierType::URL;
    if (raw == 2) return HZCredentialServiceIdentifierType::app;
    return HZCredentialServiceIdentifierType::domain;
}

// The identifier of the store the record was read from (its owning provider's), if known.
std::optional<std::string> storeIdentifierOfRecord(const XJCredentialIdentity& record);

}  // namespace outside::keystile
