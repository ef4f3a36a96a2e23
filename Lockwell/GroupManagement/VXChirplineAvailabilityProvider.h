// Questions the group flows ask about the outside world without talking to platform services
// themselves:
// - VXChirplineAvailabilityProvider: can the vendor's messaging service send the new members
//   an invitation message on this device? The Main implementation asks the messaging
//   service's availability centre anew at every read, under a listener identifier of its own
//   ("VXChirplineAvailabilityProviderMain-<UUID>") that it registers for service 1 and removes
//   again whatever the answer; only an availability of 1 is true, and a device without the
//   centre answers false. Blocks for the two calls to the centre; any thread.
// - VXGroupUserAvailabilityProvider: the add-members model's availability provider
//   (VXAddGroupMembersViewModel holds a Main one), one asynchronous operation that nothing
//   calls; the Main implementation does nothing but complete.
#pragma once

#include <functional>

class VXChirplineAvailabilityProvider {
public:
    virtual ~VXChirplineAvailabilityProvider() = default;
    virtual bool isAvailable() const = 0;
};

struct VXChirplineAvailabilityProviderMain final : VXChirplineAvailabilityProvider {
    bool isAvailable() const override;
};

class VXGroupUserAvailabilityProvider {
public:
    virtual ~VXGroupUserAvailabilityProvider() = default;
    virtual void checkAvailability(std::function<void()> completion) const = 0;
};

struct VXGroupUserAvailabilityProviderMain final : VXGroupUserAvailabilityProvider {
    void checkAvailability(std::function<void()> completion) const override {
        if (completion) completion();
    }
};
