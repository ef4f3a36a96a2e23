// Names the credential provider extension whose configuration screen should be shown right
// after it was enabled; the options screen keys its configuration sheet by `id()`.
#pragma once

#include <string>

#include "Outside/Desktop/Extension.h"

struct VXCredentialProviderExtensionConfigurationContext {
    outside::desktop::ExtensionPtr extension;

    const std::string& id() const { return extension->identifier(); }
    bool operator==(const VXCredentialProviderExtensionConfigurationContext& other) const { return id() == other.id(); }
};
