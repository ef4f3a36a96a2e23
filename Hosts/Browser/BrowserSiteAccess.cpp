#include "Hosts/Browser/BrowserSiteAccess.h"

#include <algorithm>
#include <chrono>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"
#include "Outside/WebEngine/WebExtensionContext.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace lumora::browser {

namespace {

std::optional<std::string> siteAccessHostOfURL(const std::string& url) {
    auto parsed = outside::URL::parse(url);
    if (!parsed || !parsed->host() || parsed->host()->empty()) return std::nullopt;
    return *parsed->host();
}

bool siteAccessShowsToolbarItem(KRTWebExtensionData& data) {
    const auto& manifest = data.manifestDictionary();
    for (const char* action : {"action", "browser_action", "page_action"})
        if (auto found = manifest.find(action); found != manifest.end() && found->second.asDictionary()) return true;
    if (data.hasPendingWebsiteRequests()) return true;
    // A generated extension is the person's own, and the bar is where they see it, whether or
    // not it has an action: shown while it is loaded.
    const auto& extension = data.extension();
    auto controller = data.extensionsController();
    return extension && controller && KRTExtensionsController::isVimbleExtension(*extension) && controller->isExtensionLoaded(extension);
}

}  // namespace

BrowserSiteAccess::BrowserSiteAccess(double timeout) : timeout_(timeout) {}

void BrowserSiteAccess::attach(const std::shared_ptr<KRTWebExtensionData>& data) {
    if (!data) return;
    std::weak_ptr<BrowserSiteAccess> weakSelf = weak_from_this();
    data->setAccessToURLsPrompter([weakSelf](const std::shared_ptr<KRTWebExtensionData>& which, const std::set<std::string>& urls,
                                             const std::shared_ptr<KRTWebExtensionTab>& tab, KRTWebExtensionData::AccessToURLsCompletion completion) {
        if (auto self = weakSelf.lock()) return self->promptForAccessToURLs(which, urls, tab, std::move(completion));
        completion({}, std::nullopt);
    });
    data->setToolbarItemValidationHandler([weakSelf] {
        if (auto self = weakSelf.lock()) self->validateToolbar();
    });
    extensions_.push_back(data);
    validateToolbar();
}

std::uint64_t BrowserSiteAccess::ask(const std::shared_ptr<KRTWebExtensionData>& data, std::vector<std::string> domains,
                                     std::function<void(int)> response) {
    const std::uint64_t identifier = nextQuestion_++;
    responses_[identifier] = std::move(response);
    auto waiting = questions.get();
    waiting.push_back({identifier, data ? data->displayName().value_or(data->composedIdentifier()) : std::string(), std::move(domains)});
    questions.set(std::move(waiting));
    return identifier;
}

bool BrowserSiteAccess::answer(std::uint64_t question, int response) {
    auto found = responses_.find(question);
    if (found == responses_.end()) return false;
    auto respond = std::move(found->second);
    withdraw(question);
    if (respond) respond(response);
    return true;
}

void BrowserSiteAccess::withdraw(std::uint64_t question) {
    responses_.erase(question);
    auto waiting = questions.get();
    std::erase_if(waiting, [question](const BrowserSiteAccessQuestion& q) { return q.identifier == question; });
    questions.set(std::move(waiting));
}

void BrowserSiteAccess::promptForAccessToURLs(const std::shared_ptr<KRTWebExtensionData>& data, const std::set<std::string>& urls,
                                              const std::shared_ptr<KRTWebExtensionTab>&,
                                              std::function<void(std::set<std::string>, std::optional<outside::Date>)> completion) {
    KRTWebExtensionMatchPatternSet origins;
    std::vector<std::string> domains;
    for (const auto& url : urls) {
        auto host = siteAccessHostOfURL(url);
        if (!host) continue;
        auto pattern = KRTWebExtensionMatchPattern::matchPatternForDomainWithoutSubdomains(*host);
        if (!pattern) continue;
        origins.insert(pattern);
        // What the person reads: the host without "www.".
        std::string domain = host->starts_with("www.") ? host->substr(4) : *host;
        if (std::find(domains.begin(), domains.end(), domain) == domains.end()) domains.push_back(std::move(domain));
    }
    // Nothing a person could be asked about (no URL names a host): nothing is allowed.
    if (origins.empty()) return completion({}, std::nullopt);
    std::sort(domains.begin(), domains.end());

    // Shared by the waiting request and the question: the request is answered from the
    // stored permissions once dispatched, whoever dispatched it.
    struct Exchange {
        std::uint64_t question = 0;
        std::optional<outside::Date> expiry;
    };
    auto exchange = std::make_shared<Exchange>();
    std::weak_ptr<BrowserSiteAccess> weakSelf = weak_from_this();
    std::weak_ptr<KRTWebExtensionData> weakData = data;
    auto answered = [weakSelf, weakData, urls, exchange, completion = std::move(completion)] {
        if (auto self = weakSelf.lock()) self->withdraw(exchange->question);
        std::set<std::string> allowed;
        if (auto data = weakData.lock())
            for (const auto& url : urls)
                if (data->permissionStateForURL(url) == 1) allowed.insert(url);
        completion(allowed, allowed.empty() ? std::nullopt : exchange->expiry);
    };
    data->addPendingWebsiteRequest({urls, std::move(answered), std::nullopt, outside::dispatch::wallNow().addingSeconds(timeout_)});
    validateToolbar();

    exchange->question = ask(data, domains, [weakData, urls, origins, exchange](int response) {
        auto data = weakData.lock();
        if (!data) return;
        const auto now = outside::dispatch::wallNow();
        if (response == BrowserSiteAccessAlwaysAllow || response == BrowserSiteAccessAllowForOneDay) {
            exchange->expiry = response == BrowserSiteAccessAlwaysAllow
                                   ? outside::webengine::WebExtensionContext::distantFuture()
                                   : now.addingSeconds(KRTWebExtensionsController::temporarySiteAccessTimeInterval());
            data->grantPermissions({}, origins, exchange->expiry);
        } else {
            // A refusal holds for a day, so a mistaken one does not lock the sites away for good.
            data->revokePermissions({}, origins, now.addingSeconds(KRTWebExtensionsController::temporarySiteAccessTimeInterval()));
        }
        data->dispatchPendingWebsiteRequestsForURLs(urls);
    });

    // The request expires unanswered: the expiry pass dispatches it (and any before it).
    const auto delay = std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(std::max(timeout_, 0.0)));
    outside::dispatch::Queue::main()->after(delay, [weakData] {
        if (auto data = weakData.lock()) data->dispatchExpiredPendingWebsiteRequests();
    });
}

void BrowserSiteAccess::validateToolbar() {
    std::vector<BrowserToolbarEntry> entries;
    std::erase_if(extensions_, [](const std::weak_ptr<KRTWebExtensionData>& weak) { return weak.expired(); });
    for (const auto& weak : extensions_) {
        auto data = weak.lock();
        if (!siteAccessShowsToolbarItem(*data)) continue;
        const auto& pending = data->websiteRequestsPendingApproval();
        entries.push_back({data->composedIdentifier(), data->displayName().value_or(data->composedIdentifier()), pending ? pending->size() : 0});
    }
    toolbar.set(std::move(entries));
}

std::string browserSiteAccessDomainList(const std::vector<std::string>& domains) {
    std::string text;
    for (std::size_t i = 0; i < domains.size(); ++i) {
        if (i > 0) text += i + 1 == domains.size() ? " and " : ", ";
        text += domains[i];
    }
    return text;
}

outside::ui::Element BrowserSiteAccessView::body(outside::ui::Context& cx) const {
    namespace ui = outside::ui;
    const auto entries = ui::observe(cx, access->toolbar);
    const auto waiting = ui::observe(cx, access->questions);

    std::vector<ui::Element> items;
    for (const auto& entry : entries) {
        std::string title = entry.name;
        if (entry.waitingRequests > 0) title += " (" + std::to_string(entry.waitingRequests) + " waiting)";
        items.push_back(ui::Text(title)
                            .lineLimit(1)
                            .padding(ui::EdgeInsets{4, 10, 4, 10})
                            .accessibilityIdentifier("ExtensionToolbarItem:" + entry.composedIdentifier));
    }
    items.push_back(ui::Spacer());
    std::vector<ui::Element> rows = {ui::HStack(std::move(items), 6).accessibilityIdentifier("ExtensionsToolbar")};

    if (!waiting.empty()) {
        const auto& question = waiting.front();
        std::weak_ptr<BrowserSiteAccess> weakAccess = access;
        auto respond = [weakAccess, identifier = question.identifier](int response) {
            return [weakAccess, identifier, response] {
                if (auto access = weakAccess.lock()) access->answer(identifier, response);
            };
        };
        ui::Element title = ui::Text("“" + question.extensionName + "” would like to access " + browserSiteAccessDomainList(question.domains) + ".")
                                .font(ui::Font{ui::Font::Style::headline})
                                .accessibilityIdentifier("SiteAccessPromptTitle");
        ui::Element detail = ui::Text(std::string("The extension can read and change what you see on these websites, including passwords and "
                                                  "other personal information."))
                                 .accessibilityIdentifier("SiteAccessPromptDetail");
        ui::Element buttons = ui::HStack({ui::Spacer(),
                                          ui::Button(std::string("Don’t Allow"), respond(BrowserSiteAccessDontAllow), ui::ButtonRole::cancel)
                                              .accessibilityIdentifier("SiteAccessPromptDontAllow"),
                                          ui::Button(std::string("Allow for One Day"), respond(BrowserSiteAccessAllowForOneDay))
                                              .accessibilityIdentifier("SiteAccessPromptAllowForOneDay"),
                                          ui::Button(std::string("Always Allow"), respond(BrowserSiteAccessAlwaysAllow))
                                              .keyboardShortcut(ui::KeyboardShortcut::defaultAction())
                                              .accessibilityIdentifier("SiteAccessPromptAlwaysAllow")},
                                         8);
        rows.push_back(ui::VStack({title, detail, buttons}, 10, ui::HorizontalAlignment::leading)
                           .padding(16)
                           .accessibilityIdentifier("SiteAccessPrompt"));
    }
    rows.push_back(ui::Spacer());
    return ui::VStack(std::move(rows), 0, ui::HorizontalAlignment::leading).accessibilityIdentifier("BrowserExtensionsBar");
}

}  // namespace lumora::browser
