// Names of identity stores. A store identifier is "<bundle identifier> (<team identifier>)" of
// a provider app (for an extension, of the app containing it), with "UNSIGNED" for an app
// signed by no team; the team "0000000000" is how a record says "no team", and counts as none. It is also the store's directory name, so an identifier that could leave
// the stores' directory ("/", "..", NUL, a leading ".", or nothing) is refused: the functions
// answer nothing rather than such a name. Identifiers come only from what the registry and the
// kernel say about a caller, never from the caller's arguments.
//
// Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Desktop/BundleRecord.h"

namespace outside::desktop {
class ApplicationRegistry;
}
namespace outside::ipc {
struct AuditToken;
class Connection;
}

using XJCredentialIdentityStoreIdentifier = std::string;

std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithApplication(
    std::string_view bundleIdentifier, const std::optional<std::string>& teamIdentifier);
// The store of a provider extension: the app containing it and the extension's signing team.
std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithExtension(
    const outside::desktop::BundleRecord& extension);
std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithExtension(
    const outside::desktop::BundleRecord& extension, const outside::desktop::ApplicationRegistry& registry);
// The store of the running program `executable` (what the kernel says a peer runs): an app's
// own store, or for an app extension the store of its containing app.
std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithExecutable(
    const std::filesystem::path& executable, const outside::desktop::ApplicationRegistry& registry);
// The store of the process behind an audit token (the program the kernel says it runs, looked
// up in the application registry); nothing for a process the registry does not know.
std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithAuditToken(
    const outside::ipc::AuditToken& auditToken);
std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithAuditToken(
    const outside::ipc::AuditToken& auditToken, const outside::desktop::ApplicationRegistry& registry);
// The store of the peer of a connection; nothing without a connection or a known peer.
std::optional<XJCredentialIdentityStoreIdentifier> XJCredentialIdentityStoreIdentifierCreateWithConnectionToExtension(
    const std::shared_ptr<outside::ipc::Connection>& connection);
// The identifier itself: it is already a safe single path component.
const XJCredentialIdentityStoreIdentifier& XJCredentialIdentityStoreIdentifierGetPathComponentRepresentation(
    const XJCredentialIdentityStoreIdentifier& identifier);

namespace outside::plinthor {
// True when `identifier` can name a directory inside the stores' directory and nothing else.
bool isSafeStoreIdentifier(std::string_view identifier);
// The name an app without a team had before its stores were named "UNSIGNED": for
// "<bundle identifier> (UNSIGNED)", "<bundle identifier> (0000000000)"; nothing otherwise.
std::optional<XJCredentialIdentityStoreIdentifier> earlierUnsignedStoreIdentifier(std::string_view identifier);
}  // namespace outside::plinthor
