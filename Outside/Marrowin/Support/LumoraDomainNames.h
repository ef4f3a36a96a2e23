// The core library's small domain-name routines used by the saved-credential code: the
// high-level domain of a host for the password manager, a host without its public suffix, the
// simplified site name shown for a credential, and whether a password may be filled;
// whether a bundle is the browser's; and whether a URL is a web page's.
// Stateless; call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/URL.h"

// The registrable domain of the host (lower case); nothing for addresses, bare suffixes and
// empty hosts.
std::optional<std::string> lumora_highLevelDomainForPasswordManager(std::string_view host);
// The host's registrable high-level domain, or nothing (as above).
std::optional<std::string> lumora_highLevelDomainFromHost(std::string_view host);
// Whether the bundle identifier is the browser's or one of its editions' (its preview build).
bool lumora_isLumoraFamilyBundleIdentifier(std::string_view bundleIdentifier);
// Whether the URL's scheme is http or https.
bool lumora_isHTTPFamilyURL(const outside::URL& url);
// The host without its public suffix: "www.example.co.uk" gives "www.example"; a host with no
// known suffix loses its last label ("intranet.local" gives "intranet"); a single label stays.
std::string lumora_stringByRemovingTopLevelDomainFromHost(std::string_view host);
// The site name a credential is shown and compared under: lower case, without one leading
// "www." label.
std::string lumora_simplifiedSiteNameForCredentialLookup(std::string_view host);
// A password can be filled when it is not empty.
bool lumora_isPasswordEligibleForAutoFill(std::string_view password);
// The number of times `needle` occurs in `text`, without overlaps.
std::size_t lumora_countOfString(std::string_view text, std::string_view needle);
