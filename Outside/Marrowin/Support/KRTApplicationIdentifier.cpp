/*
 * Resolves an audit token in two steps, token to executable path and path to registry record, and
 * gives an empty string when either finds nothing. The bundle identifier is cut from the text
 * alone, without asking the registry.
 */
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"

#include <filesystem>
#include <optional>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/PeerIdentityHelper.h"

std::string KRTApplicationIdentifierFromAuditToken(const outside::ipc::AuditToken& token) {
    // A sandboxed process cannot look into its callers: its identity helper names the program.
    std::optional<std::filesystem::path> executable;
    // With a helper present its answer is final: if it cannot identify the process, the token's
    // own path is not tried.
    if (auto helper = outside::ipc::PeerIdentityHelper::current()) {
        if (auto identity = helper->identify(token)) executable = identity->executable;
    } else if (auto path = token.executablePath()) {
        executable = *path;
    }
    if (!executable) return {};
    auto registry = outside::desktop::ApplicationRegistry::shared();
    if (!registry) return {};
    auto record = registry->recordForExecutable(*executable);
    return record ? record->applicationIdentifier() : std::string();
}

bool lumora_boolForEntitlement(const outside::ipc::Connection& connection, std::string_view name) { return connection.boolForEntitlement(name); }

outside::Result<std::string> lumora_bundleIdentifierFromApplicationIdentifier(std::string_view applicationIdentifier) {
    // The first dot splits: "TEAM.com.example.app" gives "com.example.app", while "app", ".app"
    // and "TEAM." are refused.
    const auto dot = applicationIdentifier.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= applicationIdentifier.size())
        return outside::Error::withDescription(std::string(KRTApplicationIdentifierErrorDomain), 1,
                                               "Not an application identifier: \"" + std::string(applicationIdentifier) + "\"");
    return std::string(applicationIdentifier.substr(dot + 1));
}
