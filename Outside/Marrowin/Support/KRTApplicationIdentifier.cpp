#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"

#include "Outside/Desktop/ApplicationRegistry.h"

std::string KRTApplicationIdentifierFromAuditToken(const outside::ipc::AuditToken& token) {
    auto executable = token.executablePath();
    if (!executable) return {};
    auto registry = outside::desktop::ApplicationRegistry::shared();
    if (!registry) return {};
    auto record = registry->recordForExecutable(*executable);
    return record ? record->applicationIdentifier() : std::string();
}

outside::Result<std::string> lumora_bundleIdentifierFromApplicationIdentifier(std::string_view applicationIdentifier) {
    const auto dot = applicationIdentifier.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= applicationIdentifier.size())
        return outside::Error::withDescription(std::string(KRTApplicationIdentifierErrorDomain), 1,
                                               "Not an application identifier: \"" + std::string(applicationIdentifier) + "\"");
    return std::string(applicationIdentifier.substr(dot + 1));
}
