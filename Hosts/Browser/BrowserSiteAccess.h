// The browser's answer when an extension asks for access to websites: the request waits on the
// extension (its pending website requests) and shows on its toolbar item, and the person
// answers in the site access prompt. "Always Allow" and "Allow for One Day" grant the sites'
// hosts, "Don't Allow" denies them for a day (the extension may ask again after that); the
// answer goes into the extension's stored permissions, and the request is then answered with
// the URLs the extension may now access. A request nobody answers expires after the pending
// site access timeout and is answered with nothing.
//
// `BrowserSiteAccessView` shows the toolbar items and the first waiting question; the
// window's renderer and the tests' inspector draw the same view.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"

class KRTWebExtensionTab;

namespace lumora::browser {

// One question to the person: may this extension access these sites?
struct BrowserSiteAccessQuestion {
    std::uint64_t identifier = 0;
    std::string extensionName;
    std::vector<std::string> domains;
    bool operator==(const BrowserSiteAccessQuestion&) const = default;
};

// An extension's item on the toolbar, as its action stands in the page's tab: its icon, name
// (the action's title, else the extension's name), badge, and the number of its requests that
// wait.
struct BrowserToolbarEntry {
    std::string composedIdentifier;
    std::string name;
    std::size_t waitingRequests = 0;
    // The icon at the toolbar's size; none for an item without one.
    std::optional<outside::ui::BitmapImage> icon;
    std::string badgeText;
    // 0xRRGGBBAA as the extension set it; none: the toolbar's own badge colour.
    std::optional<std::uint32_t> badgeColor;
    // The item has an action the person can press (else it only shows the extension), and the
    // action is enabled in the tab.
    bool pressable = false;
    bool enabled = true;
    // The action's popup is shown.
    bool showingPopup = false;
    bool operator==(const BrowserToolbarEntry&) const = default;
};

// The side of a toolbar item's icon, in points.
inline constexpr int kBrowserToolbarIconSize = 16;

// The answers of the prompt, as the access-request alert gives them.
enum BrowserSiteAccessResponse : int {
    BrowserSiteAccessAlwaysAllow = 0,
    BrowserSiteAccessAllowForOneDay = 1,
    BrowserSiteAccessDontAllow = 2,
};

class BrowserSiteAccess : public std::enable_shared_from_this<BrowserSiteAccess> {
public:
    // `timeout` is how long a request waits for an answer, in seconds.
    explicit BrowserSiteAccess(double timeout);

    // The questions waiting for the person, oldest first (the prompt shows the first), and
    // the toolbar's items.
    outside::Observable<std::vector<BrowserSiteAccessQuestion>> questions;
    outside::Observable<std::vector<BrowserToolbarEntry>> toolbar;

    // Starts serving an extension: its data object asks its URL access requests here, and its
    // toolbar item follows its waiting requests.
    void attach(const std::shared_ptr<KRTWebExtensionData>& data);

    // The access-request alert: asks about `domains`; `response` gets the person's answer
    // once (never when the question is withdrawn).
    std::uint64_t ask(const std::shared_ptr<KRTWebExtensionData>& data, std::vector<std::string> domains, std::function<void(int)> response);
    // The person's answer to a waiting question; false when it no longer waits.
    bool answer(std::uint64_t question, int response);

    // The extension's request for `urls`: waits as a pending website request until answered
    // or expired; `completion` then gets the URLs the extension may access.
    void promptForAccessToURLs(const std::shared_ptr<KRTWebExtensionData>& data, const std::set<std::string>& urls,
                               const std::shared_ptr<KRTWebExtensionTab>& tab,
                               std::function<void(std::set<std::string>, std::optional<outside::Date>)> completion);

    // The toolbar again from the attached extensions, their actions as they stand in `tab`.
    void validateToolbar();
    void setTab(std::weak_ptr<KRTWebExtensionTab> tab) { tab_ = std::move(tab); }

    // What a press of an item does (the item's composed identifier); nothing until set.
    std::function<void(const std::string&)> onPress;
    void press(const std::string& composedIdentifier) {
        if (onPress) onPress(composedIdentifier);
    }

private:
    void withdraw(std::uint64_t question);

    double timeout_;
    std::uint64_t nextQuestion_ = 1;
    std::map<std::uint64_t, std::function<void(int)>> responses_;
    std::vector<std::weak_ptr<KRTWebExtensionData>> extensions_;
    std::weak_ptr<KRTWebExtensionTab> tab_;
};

// The browser's data object of a web extension: it asks for access to websites in the site
// access prompt, and its toolbar item follows its waiting requests and its access there. The
// browser's extensions controller makes its data objects of this class.
class BrowserWebExtensionData : public KRTWebExtensionData {
public:
    using KRTWebExtensionData::KRTWebExtensionData;
    std::weak_ptr<BrowserSiteAccess> siteAccess;

    void promptForAccessToURLs(const std::set<std::string>& urls, const std::shared_ptr<KRTWebExtensionTab>& tab,
                               AccessToURLsCompletion completion) override;
    void _validateToolbarItemInAllWindows() override;
};

// The toolbar's items and, when one waits, the site access prompt with its three answers.
struct BrowserSiteAccessView {
    std::shared_ptr<BrowserSiteAccess> access;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// "a.example", "a.example and b.example", "a.example, b.example and c.example".
std::string browserSiteAccessDomainList(const std::vector<std::string>& domains);

}  // namespace lumora::browser
