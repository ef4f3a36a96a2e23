// What the address field shows of a URL's host, so that a look-alike cannot pass for another
// site: user info ("trusted.example@evil.test") is never shown; an internationalised label is
// shown in Unicode only when it is written in one script (or in a usual mix such as Han with
// Kana) and is not made wholly of letters that look Latin (Cyrillic "аррӏе"); otherwise its
// ASCII ("xn--") form is shown. The registrable domain is what the field emphasises, however
// many subdomains precede it. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace panemoor {

struct AddressFieldHost {
    std::string displayHost;
    std::string registrableDomain;  // the host itself for IP addresses and bare suffixes
    bool showsASCIIForm = false;    // some label is shown as "xn--"
    bool operator==(const AddressFieldHost&) const = default;
};

// Nothing for a URL without a host.
std::optional<AddressFieldHost> addressFieldHost(std::string_view url);

}  // namespace panemoor
