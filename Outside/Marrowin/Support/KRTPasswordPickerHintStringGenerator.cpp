#include "Outside/Marrowin/Support/KRTPasswordPickerHintStringGenerator.h"

#include <algorithm>

#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"

namespace {

void addOnce(std::vector<std::string>& list, std::string value) {
    if (value.empty() || std::find(list.begin(), list.end(), value) != list.end()) return;
    list.push_back(std::move(value));
}

std::optional<std::vector<std::string>> unlessEmpty(std::vector<std::string> list) {
    if (list.empty()) return std::nullopt;
    return list;
}

// A matched site is a host, possibly with a port ("example.com:8443"), or a URL.
std::optional<std::string> hostOfSite(const std::string& site) {
    if (site.find("://") != std::string::npos) {
        auto url = outside::URL::parse(site);
        if (!url || !url->host()) return std::nullopt;
        return *url->host();
    }
    return site.substr(0, site.find_first_of(":/"));
}

}  // namespace

KRTPasswordPickerHintStringGenerator::HintStrings KRTPasswordPickerHintStringGenerator::getHintStrings(
    const std::optional<std::string>& appID, const std::vector<std::string>& appNames, const std::vector<std::string>& matchedSites,
    const std::optional<std::string>& urlString) {
    HintStrings hints;
    if (urlString) {
        auto url = outside::URL::parse(*urlString);
        std::vector<std::string> domains;
        if (url && url->host()) {
            if (auto domain = lumora_highLevelDomainForPasswordManager(*url->host())) addOnce(domains, *domain);
        }
        hints.domainHintStrings = unlessEmpty(std::move(domains));
        return hints;
    }
    std::vector<std::string> domains;
    for (const auto& site : matchedSites) {
        auto host = hostOfSite(site);
        if (!host) continue;
        if (auto domain = lumora_highLevelDomainForPasswordManager(*host)) addOnce(domains, *domain);
    }
    std::vector<std::string> names;
    for (const auto& name : appNames) addOnce(names, name);
    if (appID) {
        const auto dot = appID->rfind('.');
        addOnce(names, dot == std::string::npos ? *appID : appID->substr(dot + 1));
    }
    hints.domainHintStrings = unlessEmpty(std::move(domains));
    hints.serviceNameHintStrings = unlessEmpty(std::move(names));
    return hints;
}
