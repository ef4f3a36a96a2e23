/*
 * Trims, completes, parses and then checks typed text, giving nullopt at the first step that
 * fails; the second function only forwards to the first.
 */
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"

#include <string>

std::optional<outside::URL> lumora_bestURLForUserTypedString(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty() || text.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
    std::string candidate(text);
    if (candidate.find("://") == std::string::npos) candidate = "https://" + candidate;
    auto url = outside::URL::parse(candidate);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->host() || url->host()->empty()) return std::nullopt;
    // A user name in the URL is not a website someone typed ("mailto:ada@example.com").
    if (!url->percentEncodedUser().empty() || !url->percentEncodedPassword().empty()) return std::nullopt;
    return url;
}

std::optional<outside::URL> lumora_URLWithUserTypedString(std::string_view text) { return lumora_bestURLForUserTypedString(text); }
