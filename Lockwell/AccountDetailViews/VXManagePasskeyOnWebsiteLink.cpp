/*
 * Derives a site address and an optional enrolment address from an account and opens one of them
 * on a click. websiteURL runs first and acts as the gate: without its result nothing opens, even
 * if the account carries an enrolment page. enrollmentURL is asked only once a browser location is
 * known, and the site address stands in when it has none.
 */
#include "Lockwell/AccountDetailViews/VXManagePasskeyOnWebsiteLink.h"

#include "Lockwell/Model/VXSecurityRecommendation.h"
#include "Lockwell/SharedComponents/VXChangePasswordOnWebsiteButton.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"

using namespace outside::ui;

std::optional<std::string> VXManagePasskeyOnWebsiteLink::websiteURL(const VXAccount& account) {
    auto domain = account.highLevelDomain();
    if (!domain || domain->empty()) return std::nullopt;
    auto url = lumora_bestURLForUserTypedString(*domain);
    if (!url) return std::nullopt;
    return url->absoluteString();
}

std::optional<std::string> VXManagePasskeyOnWebsiteLink::enrollmentURL(const VXAccount& account) {
    if (!account.securityRecommendation) return std::nullopt;
    // The warning, its availability info and the enrolment address may each be absent, so each is
    // tested before the next is read.
    const auto& warning = account.securityRecommendation->warning();
    if (!warning || !warning->websitePasskeyAvailabilityInfo()) return std::nullopt;
    const auto& enroll = warning->websitePasskeyAvailabilityInfo()->enrollURL;
    if (!enroll) return std::nullopt;
    return enroll->absoluteString();
}

Element VXManagePasskeyOnWebsiteLink::body(Context& cx) const {
    const auto openURL = cx.environment(env::openURL);
    // The click comes after body has returned, so the action holds its own copy of the account and
    // does not capture this.
    const VXAccount shown = account;
    return Button("Add Passkey…", [openURL, shown] {
        auto url = websiteURL(shown);
        if (!url) return;
        // This program when it is the vendor's browser, else the default web browser when that
        // is one, opens the enrolment page (else the site) itself; its outcome is not waited for.
        if (const auto browser = VXChangePasswordOnWebsiteButton::lumoraBrowserLocation(); browser && !browser->empty()) {
            const auto page = enrollmentURL(shown).value_or(*url);
            outside::desktop::Workspace::shared()->openURLsWithApplicationAtURL({page}, *browser, {}, [](std::optional<outside::Error>) {});
            return;
        }
        openURL(*url);
    });
}
