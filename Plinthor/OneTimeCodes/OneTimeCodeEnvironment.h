// The process's own outside parts for the one-time-code provider (internal): the inbox, the
// saved-account store, the browser's shared defaults, the application registry, the AutoFill
// switch and the app-to-website associations; and the app identity behind an audit token.
// Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

namespace outside::plinthor {

// The browser's shared defaults domain (dismissed one-time codes live there).
inline constexpr std::string_view kBrowserSharedDefaultsDomain = "com.zantic.Lumora";

// Fills every empty member of `environment` with the process's own part.
XJAppAutoFillOneTimeCodeProvider::Environment completedOneTimeCodeEnvironment(XJAppAutoFillOneTimeCodeProvider::Environment environment);

// The application identifier of the program the kernel says runs behind the token, as the
// registry knows it; nothing when the program is not a registered application.
std::optional<std::string> applicationIdentifierForAuditToken(const outside::desktop::ApplicationRegistry& registry,
                                                              const outside::ipc::AuditToken& auditToken);
std::optional<outside::desktop::BundleRecord> applicationRecordForApplicationIdentifier(const outside::desktop::ApplicationRegistry& registry,
                                                                                        const std::string& applicationIdentifier);

}  // namespace outside::plinthor
