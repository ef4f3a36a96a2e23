// The configuration of a guided-browsing session: what the guided browser lets the user do.
// Immutable; shared between copies; thread-safe.
#pragma once

#include <memory>

#include "Outside/Base/Value.h"

class KRTGuidedBrowsingConfiguration {
public:
    KRTGuidedBrowsingConfiguration(bool allowOpeningNewTabs, bool showNavigationControls, bool showOpenInBrowser,
                                   bool allowUserInitiatedSessionTermination)
        : allowOpeningNewTabs_(allowOpeningNewTabs),
          showNavigationControls_(showNavigationControls),
          showOpenInBrowser_(showOpenInBrowser),
          allowUserInitiatedSessionTermination_(allowUserInitiatedSessionTermination) {}

    bool allowOpeningNewTabs() const { return allowOpeningNewTabs_; }
    bool showNavigationControls() const { return showNavigationControls_; }
    bool showOpenInBrowser() const { return showOpenInBrowser_; }
    bool allowUserInitiatedSessionTermination() const { return allowUserInitiatedSessionTermination_; }

    // Its form on the connection: a dictionary of the four flags under their names.
    outside::Value encoded() const;
    static std::shared_ptr<const KRTGuidedBrowsingConfiguration> decode(const outside::Value& value);

private:
    bool allowOpeningNewTabs_;
    bool showNavigationControls_;
    bool showOpenInBrowser_;
    bool allowUserInitiatedSessionTermination_;
};
