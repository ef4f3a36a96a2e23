/*
 * Makes an application the default for a verification-code link scheme, on the registry that the
 * caller passes in. Each public function fixes one scheme name and hands everything else to a
 * single private helper, which starts the change and turns the registry's status into the
 * two-argument completion. No state is kept here between calls, and nothing is returned: success
 * or failure reaches the caller through the completion alone.
 */
#include "Outside/Marrowin/Support/URLSchemeHandlerRegistryExtras.h"

#include <string_view>

#include "Outside/Desktop/URLSchemeHandlerRegistry.h"
#include "Outside/Dispatch/Queue.h"

namespace {

// Takes the completion by value and moves it into the lambda given to the registry, so the lambda
// owns it and does not depend on the caller's copy still existing when the result arrives.
void setHandler(const outside::desktop::URLSchemeHandlerRegistry& workspace, std::string_view scheme, const std::string& bundleIdentifier,
                KRTURLHandlerChangeCompletion completionHandler) {
    workspace.setDefaultApplication(
        scheme, bundleIdentifier,
        [completionHandler = std::move(completionHandler)](outside::Status status) {
            // An empty completion is allowed and means the caller does not want the result;
            // calling an empty std::function would throw std::bad_function_call.
            if (!completionHandler) return;
            if (status) completionHandler(true, std::nullopt);
            else completionHandler(false, status.error());
        },
        outside::dispatch::Queue::main());
}

}  // namespace

void lumora_setDefaultOTPAuthURLHandlerToApplicationWithBundleIdentifier(const outside::desktop::URLSchemeHandlerRegistry& workspace,
                                                                        const std::string& bundleIdentifier,
                                                                        KRTURLHandlerChangeCompletion completionHandler) {
    // The scheme is a string literal, so the view of it stays valid however long the change takes.
    setHandler(workspace, "otpauth", bundleIdentifier, std::move(completionHandler));
}

void lumora_setDefaultOTPAuthMigrationURLHandlerToApplicationWithBundleIdentifier(const outside::desktop::URLSchemeHandlerRegistry& workspace,
                                                                                 const std::string& bundleIdentifier,
                                                                                 KRTURLHandlerChangeCompletion completionHandler) {
    setHandler(workspace, "otpauth-migration", bundleIdentifier, std::move(completionHandler));
}

void lumora_setZanticOTPAuthURLHandlerToApplicationWithBundleIdentifier(const outside::desktop::URLSchemeHandlerRegistry& workspace,
                                                                       const std::string& bundleIdentifier,
                                                                       KRTURLHandlerChangeCompletion completionHandler) {
    setHandler(workspace, "zantic-otpauth", bundleIdentifier, std::move(completionHandler));
}

void lumora_setZanticOTPAuthMigrationURLHandlerToApplicationWithBundleIdentifier(const outside::desktop::URLSchemeHandlerRegistry& workspace,
                                                                                const std::string& bundleIdentifier,
                                                                                KRTURLHandlerChangeCompletion completionHandler) {
    setHandler(workspace, "zantic-otpauth-migration", bundleIdentifier, std::move(completionHandler));
}
