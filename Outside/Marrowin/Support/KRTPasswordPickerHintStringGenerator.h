// The hints a password picker matches saved accounts against, made from what is known of the
// app that asks: its identifier, its names, the sites it is associated with and, for a web
// browser, the page it shows.
//
//  - With a page URL the hints describe the page only: its high-level domain is the one
//    domain hint and there are no service-name hints (the browser's own names and sites say
//    nothing about the page's accounts).
//  - Without one, the domain hints are the high-level domains of the matched sites, in order
//    and without repeats, and the service-name hints are the app's names, then the last
//    component of its identifier (for "com.example.Shop", "Shop"), without empty or repeated
//    ones.
//
// A hint list that would be empty is left absent. Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

class KRTPasswordPickerHintStringGenerator {
public:
    struct HintStrings {
        std::optional<std::vector<std::string>> serviceNameHintStrings;
        std::optional<std::vector<std::string>> domainHintStrings;
    };
    static HintStrings getHintStrings(const std::optional<std::string>& appID, const std::vector<std::string>& appNames,
                                      const std::vector<std::string>& matchedSites, const std::optional<std::string>& urlString);
};
