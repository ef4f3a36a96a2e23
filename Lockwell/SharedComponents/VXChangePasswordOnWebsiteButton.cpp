#include "Lockwell/SharedComponents/VXChangePasswordOnWebsiteButton.h"

#include "Lockwell/Model/VXRunningProgram.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/URLSchemeHandlerRegistry.h"
#include "Outside/Desktop/Workspace.h"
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
    const auto saved = account.savedAccount();
    const auto page = saved ? saved->wellKnownChangePasswordURL() : std::nullopt;
    // The page is built from the saved site, which is the account's data: it is opened only
    // as a web page with a host, never as another kind of link.
    const auto parsed = page ? outside::URL::parse(*page) : std::nullopt;
    if (!parsed || (parsed->scheme() != "https" && parsed->scheme() != "http") || !parsed->host() || parsed->host()->empty()) return std::nullopt;
    return parsed->absoluteString();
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
        const auto page = changePasswordURL(account);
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
