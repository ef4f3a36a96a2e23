// The high-level (registrable) domain of a host: the public suffix it sits under plus one more
// label, as the Public Suffix List defines it ("a.b.example.co.uk" gives "example.co.uk"). Both
// the ICANN and the private sections of the list count, so "alice.github.io" and
// "bob.github.io" are different sites.
//
// The host is normalised first (lower case, IDNA to punycode, one trailing dot dropped); the
// answer is in that ASCII form. An IP address, a bare public suffix ("co.uk", "com"), an empty
// or malformed host (an empty label, a punycode label that does not decode) gives nothing; callers that need a key for such hosts use the host itself.
//
// The list is the newest of the one built into libpsl and the system's copy, loaded once per
// process. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace outside {

std::optional<std::string> highLevelDomain(std::string_view host);

// Names the list this process uses; another list (a new libpsl, a new system copy) gives
// another name, so what was computed with one list can tell it must be computed again. Empty
// when no list can be loaded.
const std::string& publicSuffixListVersion();

}  // namespace outside
