// The string routines that credential identities and the identity store share, so that the
// comparison domains of the AutoFill order and the domain matching of the store agree: one
// leading "www." label, case-insensitive comparison, the host of a URL string, the high-level
// domain of a host and the application identifier of an app URL (the saved-account store's
// form, "app://<identifier>?name=<name>").
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace outside::plinthor {

// `domain` without one leading "www." label (compared ignoring case).
std::string removingLeadingWWWDot(std::string_view domain);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string lowercased(std::string_view text);
std::size_t countOfDots(std::string_view text);
// The host of `text` read as URL components; nothing when it has none or is empty.
std::optional<std::string> hostOfURLString(std::string_view text);
// The high-level domain of `host`, or the host itself (lowercased) when it has none.
std::string highLevelDomainOrHost(std::string_view host);
// The application identifier an app URL carries; nothing for anything else.
std::optional<std::string> applicationIdentifierFromAppURL(std::string_view text);

}  // namespace outside::plinthor

namespace outside::plinthor {
// Whether `text` reads as a web address the way the browser reads a typed address: a URL with
// a web scheme and a host, or a host name (with a dot) that becomes one with "http://".
bool readsAsTypedWebAddress(std::string_view text);
}  // namespace outside::plinthor
