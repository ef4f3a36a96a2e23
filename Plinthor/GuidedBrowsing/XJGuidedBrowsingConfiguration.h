// The configuration of a guided-browsing session: a value around the core library's
// configuration object (shared between copies).
#pragma once

#include <memory>

#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingConfiguration.h"

class XJGuidedBrowsingConfiguration {
public:
    // The user may end the session.
    XJGuidedBrowsingConfiguration(bool allowOpeningNewTabs, bool showNavigationControls, bool showOpenInBrowser)
        : XJGuidedBrowsingConfiguration(allowOpeningNewTabs, showNavigationControls, showOpenInBrowser, true) {}
    XJGuidedBrowsingConfiguration(bool allowOpeningNewTabs, bool showNavigationControls, bool showOpenInBrowser,
                                  bool allowUserInitiatedSessionTermination)
        : wrapped_(std::make_shared<const KRTGuidedBrowsingConfiguration>(allowOpeningNewTabs, showNavigationControls, showOpenInBrowser,
                                                                          allowUserInitiatedSessionTermination)) {}

    bool allowOpeningNewTabs() const { return wrapped_->allowOpeningNewTabs(); }
    bool showNavigationControls() const { return wrapped_->showNavigationControls(); }
    bool showOpenInBrowser() const { return wrapped_->showOpenInBrowser(); }
    bool allowUserInitiatedSessionTermination() const { return wrapped_->allowUserInitiatedSessionTermination(); }
    const std::shared_ptr<const KRTGuidedBrowsingConfiguration>& wrapped() const { return wrapped_; }

private:
    // Never null.
    std::shared_ptr<const KRTGuidedBrowsingConfiguration> wrapped_;
};
