// Whether a provider's identity store is turned on, and whether the provider may update it
// piece by piece (rather than replacing it whole). A plain value.
#pragma once

#include <cstdio>
#include <string>

class HZCredentialIdentityStoreState {
public:
    HZCredentialIdentityStoreState(bool enabled, bool supportsIncrementalUpdates)
        : enabled_(enabled), supportsIncrementalUpdates_(supportsIncrementalUpdates) {}
    bool isEnabled() const { return enabled_; }
    bool supportsIncrementalUpdates() const { return supportsIncrementalUpdates_; }
    // "<HZCredentialIdentityStoreState: 0x...; isEnabled=1; supportsIncrementalUpdates=0>"
    std::string description() const {
        char text[160];
        std::snprintf(text, sizeof text, "<HZCredentialIdentityStoreState: %p; isEnabled=%d; supportsIncrementalUpdates=%d>",
                      static_cast<const void*>(this), enabled_ ? 1 : 0, supportsIncrementalUpdates_ ? 1 : 0);
        return text;
    }

private:
    bool enabled_;
    bool supportsIncrementalUpdates_;
};
