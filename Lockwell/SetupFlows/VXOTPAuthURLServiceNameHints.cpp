/*
 * Collects at most two service names from a set-up link, one from the query and one from the path;
 * the set merges them when they are equal.
 */
#include "Lockwell/SetupFlows/VXOTPAuthURLServiceNameHints.h"

bool isOTPAuthURL(const outside::URL& url) {
    const std::string scheme = url.writtenScheme();
    return scheme == "otpauth" || scheme == "zantic-otpauth";
}

std::set<std::string> otpAuthServiceNameHints(const outside::URL& otpAuthURL) {
    if (!isOTPAuthURL(otpAuthURL)) return {};
    std::set<std::string> hints;
    for (const auto& item : otpAuthURL.queryItems()) {
        if (item.name == "issuer" && item.value) {
            hints.insert(*item.value);
            break;
        }
    }
    std::string label = otpAuthURL.path();
    const auto first = label.find_first_not_of('/');
    // “/Acme:joe/” keeps 8 - 1 + 1 = 8 characters, “Acme:joe”; a path of slashes alone gives an
    // empty label.
    label = first == std::string::npos ? std::string() : label.substr(first, label.find_last_not_of('/') - first + 1);
    const auto colon = label.find(':');
    if (colon != std::string::npos && label.find(':', colon + 1) == std::string::npos) hints.insert(label.substr(0, colon));
    return hints;
}
