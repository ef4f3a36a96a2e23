// One browser profile's extensions, as the cloud extension state manager sees them. Kept apart
// from the manager's header so the extensions controller can be a provider without pulling the
// sync service's declarations into every file that includes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

class KRTCloudExtensionStateManager;

class KRTCloudExtensionStateProvider {
public:
    virtual ~KRTCloudExtensionStateProvider() = default;
    // Composed identifier -> state dictionary of every extension the profile has.
    virtual outside::Value::Dictionary cloudExtensionStateForStateManager(KRTCloudExtensionStateManager& manager) = 0;
    virtual bool hasExtensionWithComposedIdentifier(std::string_view composedIdentifier) = 0;
    virtual void setExtensionWithComposedIdentifierIsEnabledInCloud(std::string_view composedIdentifier, bool enabled) = 0;
    virtual std::optional<std::string> profileServerIDForStateManager(KRTCloudExtensionStateManager& manager) = 0;
};
