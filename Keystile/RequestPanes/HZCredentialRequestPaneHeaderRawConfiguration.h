// The observable values behind a credential pane header: title, subtitle and icon. Views read
// them with `observe(cx, raw->title)` and are redrawn when one changes; setting a value equal
// to the one held tells nobody. Two configurations are equal, and hash alike, when all three
// values are (an absent subtitle differs from an empty one).
//
// Meant for the main queue, where the header views live; the observables themselves are
// thread-safe. Held by shared_ptr (a reference type: views share one configuration).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/HZTarnIcon.h"
#include "Outside/Dispatch/Observable.h"

class HZCredentialRequestPaneHeaderRawConfiguration {
public:
    HZCredentialRequestPaneHeaderRawConfiguration(std::optional<std::string> title, std::optional<std::string> subtitle,
                                                  std::optional<HZTarnIcon> icon);

    outside::Observable<std::optional<std::string>> title;
    outside::Observable<std::optional<std::string>> subtitle;
    outside::Observable<std::optional<HZTarnIcon>> icon;

    bool operator==(const HZCredentialRequestPaneHeaderRawConfiguration& other) const;
    std::size_t hashValue() const;
};
