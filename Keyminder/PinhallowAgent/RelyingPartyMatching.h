// The two origin rules of public key requests.
//
// A relying party identifier covers an origin when the origin is https (or http on a
// loopback host) and its host equals the identifier or ends with "." followed by it: the
// match always falls on a label boundary, so "evilexample.com" is not covered by
// "example.com". A page matches a request's origin when scheme, host (a leading "www." label
// ignored) and effective port are all the same.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Outside/Base/URL.h"

namespace outside::agent {

bool hostIsWithinRelyingParty(std::string_view host, std::string_view relyingPartyIdentifier);
bool originIsCoveredByRelyingParty(std::string_view origin, std::string_view relyingPartyIdentifier);
bool pageMatchesOrigin(const URL& page, std::string_view origin);
// The "origin" member of WebAuthn client data JSON, if it has one.
std::optional<std::string> originOfClientDataJSON(std::span<const std::uint8_t> clientDataJSON);

}  // namespace outside::agent
