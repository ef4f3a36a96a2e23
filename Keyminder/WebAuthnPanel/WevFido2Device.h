// A security key reached through libfido2 (USB HID). `connectedDevices()` lists the keys
// plugged in now; each ceremony opens the device, runs with a bounded device time-out and
// closes it again.
//
// Thread contract as WevAuthenticatorDevice.
#pragma once

#include <memory>
#include <vector>

#include "Keyminder/WebAuthnPanel/WevAuthenticatorDevice.h"

namespace outside::wev {

class WevFido2Device final : public WevAuthenticatorDevice {
public:
    static std::vector<std::shared_ptr<WevAuthenticatorDevice>> connectedDevices();

    explicit WevFido2Device(std::string path);
    ~WevFido2Device() override;

    Result<std::vector<DeviceAssertion>> getAssertion(const DeviceAssertionRequest& request) override;
    Result<DeviceRegistration> makeCredential(const DeviceRegistrationRequest& request) override;
    std::optional<std::uint64_t> pinRetries() override;
    void cancel() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::wev
