#include "Lockwell/SharedComponents/VXChangePasswordOnWebsiteButton.h"

#include "Outside/Base/URL.h"

using namespace outside::ui;

std::optional<std::string> VXChangePasswordOnWebsiteButton::changePasswordURL(const VXAccount& account) {
    auto domain = account.highLevelDomain();
    if (!domain || domain->empty()) domain = account.userVisibleDomain();
    if (!domain || domain->empty()) return std::nullopt;
    // The saved domain is the account's data, not a trusted address: it must be a host name
    // alone, so that nothing in it can move the page to another site, path or scheme.
    const auto host = outside::normalisedHost(*domain);
    if (!host) return std::nullopt;
    const auto url = outside::URL::parse("https://" + *host + "/.well-known/change-password");
    if (!url || url->host() != host) return std::nullopt;
    return url->absoluteString();
}

Element VXChangePasswordOnWebsiteButton::body(Context& cx) const {
    const OpenURLAction& openURL = cx.environment(env::openURL);
    const auto url = changePasswordURL(account);
    return Button(label,
                  [openURL, url, done = onCompletion] {
                      if (!url) return;
                      openURL(*url);
                      if (done) done();
                  })
        .disabled(!url)
        .accessibilityIdentifier("VXChangePasswordOnWebsiteButton");
}
