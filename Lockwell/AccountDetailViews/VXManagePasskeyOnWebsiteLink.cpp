#include "Lockwell/AccountDetailViews/VXManagePasskeyOnWebsiteLink.h"

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"

using namespace outside::ui;

std::optional<std::string> VXManagePasskeyOnWebsiteLink::websiteURL(const VXAccount& account) {
    auto domain = account.highLevelDomain();
    if (!domain || domain->empty()) return std::nullopt;
    auto url = lumora_bestURLForUserTypedString(*domain);
    if (!url) return std::nullopt;
    return url->absoluteString();
}

Element VXManagePasskeyOnWebsiteLink::body(Context& cx) const {
    const auto openURL = cx.environment(env::openURL);
    const VXAccount shown = account;
    return Button("Add Passkey…", [openURL, shown] {
        auto url = websiteURL(shown);
        if (!url) return;
        // The vendor's browser opens the site itself; its outcome is not waited for.
        const auto program = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
        if (program && program->bundleIdentifier.rfind(lumora_lumoraApplicationPlatformBundleIdentifier(), 0) == 0 && !program->bundleURL.empty()) {
            outside::desktop::Workspace::shared()->openURLsWithApplicationAtURL({*url}, program->bundleURL, {}, [](std::optional<outside::Error>) {});
            return;
        }
        openURL(*url);
    });
}
