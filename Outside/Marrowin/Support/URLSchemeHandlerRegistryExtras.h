// The verification-code link handler changes the password manager makes on the desktop's
// scheme handler registry: each makes the application with `bundleIdentifier` the default of
// one scheme ("otpauth", "otpauth-migration", "zantic-otpauth", "zantic-otpauth-migration")
// and completes on the main queue with whether it worked and, when it did not, the error.
//
// Main queue only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"

namespace outside::desktop {
class URLSchemeHandlerRegistry;
}

using KRTURLHandlerChangeCompletion = std::function<void(bool success, const std::optional<outside::Error>& error)>;

void lumora_setDefaultOTPAuthURLHandlerToApplicationWithBundleIdentifier(const outside::desktop::URLSchemeHandlerRegistry& workspace,
                                                                        const std::string& bundleIdentifier,
                                                                        KRTURLHandlerChangeCompletion completionHandler);
void lumora_setDefaultOTPAuthMigrationURLHandlerToApplicationWithBundleIdentifier(const outside::desktop::URLSchemeHandlerRegistry& workspace,
                                                                                 const std::string& bundleIdentifier,
                                                                                 KRTURLHandlerChangeCompletion completionHandler);
void lumora_setZanticOTPAuthURLHandlerToApplicationWithBundleIdentifier(const outside::desktop::URLSchemeHandlerRegistry& workspace,
                                                                       const std::string& bundleIdentifier,
                                                                       KRTURLHandlerChangeCompletion completionHandler);
void lumora_setZanticOTPAuthMigrationURLHandlerToApplicationWithBundleIdentifier(const outside::desktop::URLSchemeHandlerRegistry& workspace,
                                                                                const std::string& bundleIdentifier,
                                                                                KRTURLHandlerChangeCompletion completionHandler);
