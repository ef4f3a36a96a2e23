#include "Plinthor/IdentityStore/XJCredentialIdentityStoreIdentifier.h"

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/Connection.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"

using outside::log::Pub;
using outside::plinthor::credentialsLog;

namespace outside::plinthor {

bool isSafeStoreIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > 255) return false;
    if (identifier.front() == '.') return false;  // ".", "..", and hidden names
    for (char c : identifier) {
        if (c == '/' || c == '\0' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return true;
}

namespace {
constexpr std::string_view kUnsigned = "UNSIGNED";
// The team of a record signed by no team.
constexpr std::string_view kNoTeam = "0000000000";
}  // namespace

std::optional<XJCredentialIdentityStoreIdentifier> earlierUnsignedStoreIdentifier(std::string_view identifier) {
    const std::string suffix = " (" + std::string(kUnsigned) + ")";
    if (!identifier.ends_with(suffix)) return std::nullopt;
    std::string earlier(identifier.substr(0, identifier.size() - suffix.size()));
    earlier += " (";
    earlier += kNoTeam;
    earlier += ")";
    return earlier;
}

}  // namespace outside::plinthor

std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithApplication(
    std::string_view bundleIdentifier, const std::optional<std::string>& teamIdentifier) {
    const bool signedByTeam = teamIdentifier && *teamIdentifier != outside::plinthor::kNoTeam;
    std::string identifier(bundleIdentifier);
    identifier += " (";
    identifier += signedByTeam ? *teamIdentifier : std::string(outside::plinthor::kUnsigned);
    identifier += ")";
    if (!outside::plinthor::isSafeStoreIdentifier(bundleIdentifier) ||
        (teamIdentifier && (teamIdentifier->empty() || !outside::plinthor::isSafeStoreIdentifier(*teamIdentifier))) ||
        !outside::plinthor::isSafeStoreIdentifier(identifier)) {
        credentialsLog().error("Refusing an identity store identifier that is not a plain name: {}", {Pub(identifier)});
        return std::nullopt;
    }
    return identifier;
}

std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithExtension(
    const outside::desktop::BundleRecord& extension, const outside::desktop::ApplicationRegistry& registry) {
    if (extension.kind != outside::desktop::BundleRecordKind::ApplicationExtension) return std::nullopt;
    auto app = registry.containingApplication(extension);
    if (!app) return std::nullopt;
    return XJCredentialIdentityStoreIdentifierCreateWithApplication(app->bundleIdentifier, extension.teamIdentifier);
}

std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithExtension(
    const outside::desktop::BundleRecord& extension) {
    return XJCredentialIdentityStoreIdentifierCreateWithExtension(extension, *outside::desktop::ApplicationRegistry::shared());
}

std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithExecutable(
    const std::filesystem::path& executable, const outside::desktop::ApplicationRegistry& registry) {
    // Read in place: the identifier needs two of the record's strings, not a copy of the record.
    const auto* record = registry.recordInPlaceForExecutable(executable);
    if (!record) {
        credentialsLog().error("Client {} is unknown to the application registry", {Pub(executable.string())});
        return std::nullopt;
    }
    if (record->isApplication()) {
        return XJCredentialIdentityStoreIdentifierCreateWithApplication(record->bundleIdentifier, record->teamIdentifier);
    }
    auto app = registry.containingApplication(*record);
    if (!app) return std::nullopt;
    return XJCredentialIdentityStoreIdentifierCreateWithApplication(app->bundleIdentifier, record->teamIdentifier);
}

std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithAuditToken(
    const outside::ipc::AuditToken& auditToken, const outside::desktop::ApplicationRegistry& registry) {
    // Read through the pidfd pin, so a recycled pid never names another program.
    auto executable = auditToken.executablePath();
    if (!executable) {
        credentialsLog().error("The client {} is gone or cannot be read", {Pub(auditToken.pid)});
        return std::nullopt;
    }
    return XJCredentialIdentityStoreIdentifierCreateWithExecutable(*executable, registry);
}

std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithAuditToken(
    const outside::ipc::AuditToken& auditToken) {
    return XJCredentialIdentityStoreIdentifierCreateWithAuditToken(auditToken, *outside::desktop::ApplicationRegistry::shared());
}

std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithConnectionToExtension(
    const std::shared_ptr<outside::ipc::Connection>& connection) {
    auto token = connection ? connection->auditToken() : std::nullopt;
    if (!token) return std::nullopt;
    return XJCredentialIdentityStoreIdentifierCreateWithAuditToken(*token);
}

const XJCredentialIdentityStoreIdentifier& XJCredentialIdentityStoreIdentifierGetPathComponentRepresentation(
    const XJCredentialIdentityStoreIdentifier& identifier) {
    return identifier;
}
