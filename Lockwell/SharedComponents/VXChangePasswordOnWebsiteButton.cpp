#include "Lockwell/SharedComponents/VXChangePasswordOnWebsiteButton.h"

#include "Lockwell/Model/VXRunningProgram.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/URLSchemeHandlerRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"

using namespace outside::ui;

std::optional<std::string> VXChangePasswordOnWebsiteButton::accountWebsiteURL(const VXAccount& account) {
    // Only the high-level domain names the site; an account without one opens nothing.
    const auto domain = account.highLevelDomain();
    if (!domain || domain->empty()) return std::nullopt;
    // The saved domain is the account's data, not a trusted address: it must be a host name
    // alone, so that nothing in it can move the page to another site, path or scheme.
    const auto host = outside::normalisedHost(*domain);
    if (!host) return std::nullopt;
    const auto url = lumora_bestURLForUserTypedString(*host);
    if (!url || url->host() != host) return std::nullopt;
    return url->absoluteString();
}

std::optional<std::string> VXChangePasswordOnWebsiteButton::changePasswordURL(const VXAccount& account) {
    const auto website = accountWebsiteURL(account);
    const auto parsed = website ? outside::URL::parse(*website) : std::nullopt;
    const auto page = parsed ? lumora_wellKnownChangePasswordURL(*parsed) : std::nullopt;
    if (!page) return std::nullopt;
    return page->absoluteString();
}

std::optional<std::filesystem::path> VXChangePasswordOnWebsiteButton::lumoraBrowserLocation() {
    using namespace outside::desktop;
    if (const auto program = ApplicationRegistry::recordOfRunningProgram(); program && vxIsLumoraFamilyApplication(program->bundleIdentifier))
        return program->bundleURL;
    const auto handler = URLSchemeHandlerRegistry::shared()->defaultApplication("http");
    if (!handler || !handler->bundleIdentifier || !vxIsLumoraFamilyApplication(*handler->bundleIdentifier)) return std::nullopt;
    const auto record = ApplicationRegistry::shared()->recordForBundleIdentifier(*handler->bundleIdentifier);
    if (!record) return std::nullopt;
    return record->bundleURL;
}

void VXChangePasswordOnWebsiteButton::openChangePasswordPage(const VXAccount& account, const OpenURLAction& openURL) {
    const auto website = accountWebsiteURL(account);
    if (!website) return;
    if (const auto browser = lumoraBrowserLocation()) {
        // Demonstration data has no change-password page of its own.
        const auto page = account.isMock() ? std::nullopt : changePasswordURL(account);
        outside::desktop::Workspace::shared()->openURLsWithApplicationAtURL({page.value_or(*website)}, *browser, {}, nullptr);
        return;
    }
    openURL(*website);
}

Element VXChangePasswordOnWebsiteButton::body(Context& cx) const {
    const OpenURLAction& openURL = cx.environment(env::openURL);
    return Button(label,
                  [openURL, account = account, done = onCompletion] {
                      openChangePasswordPage(account, openURL);
                      if (done) done();
                  })
        .accessibilityIdentifier("VXChangePasswordOnWebsiteButton");
}
