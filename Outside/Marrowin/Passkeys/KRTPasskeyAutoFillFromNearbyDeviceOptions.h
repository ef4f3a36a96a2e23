// A passkey kept on a nearby device, on offer: what the agent answers a picker with (its words
// kept as it gave them, for the pickers only tell whether there is one), and what a browser
// hands the credential sheet to sign in through that device (the agent's listener and the
// hybrid-transport operation the sign-in belongs to).
#pragma once

#include <string>

#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"

struct KRTPasskeyAutoFillFromNearbyDeviceOptions {
    std::string agentEndpoint{};
    outside::UUID operationUUID{};
    outside::Value options{};
    friend bool operator==(const KRTPasskeyAutoFillFromNearbyDeviceOptions&, const KRTPasskeyAutoFillFromNearbyDeviceOptions&) = default;
};
