/*
 * Carries an extension's request for site access to the person and back, and keeps the entries of
 * the extensions toolbar. promptForAccessToURLs files a pending request with the extension and
 * queues a question; the view shows the first question, and its buttons call answer, which changes
 * the stored permissions and dispatches the request. The request's completion reads those
 * permissions, not the button pressed, so an answer and an expiry end the same way. `questions`
 * and `toolbar` link model and view and are replaced as whole lists.
 */
#include "Hosts/Browser/BrowserSiteAccess.h"

#include <algorithm>
#include <chrono>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/DrawingContext.h"
#include "Outside/UI/Observe.h"
#include "Outside/WebEngine/WebExtensionContext.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"
#include "Panemoor/Extensions/KRTWebExtensionToolbarItem.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace lumora::browser {

namespace {

// Gives nothing for text that does not parse or a URL without a host, such as about:blank;
// promptForAccessToURLs leaves those out of the question.
std::optional<std::string> siteAccessHostOfURL(const std::string& url) {
    auto parsed = outside::URL::parse(url);
    if (!parsed || !parsed->host() || parsed->host()->empty()) return std::nullopt;
    return *parsed->host();
}

// Manifest V3 uses "action", V2 the other two keys. The value has to be a dictionary, so "action":
// true does not count.
bool siteAccessHasAction(KRTWebExtensionData& data) {
    const auto& manifest = data.manifestDictionary();
    for (const char* action : {"action", "browser_action", "page_action"})
        if (auto found = manifest.find(action); found != manifest.end() && found->second.asDictionary()) return true;
    return false;
}

// An extension without an action still gets an item while requests wait, and loses it at the next
// validateToolbar once they are settled, unless the rule for generated extensions keeps it.
bool siteAccessShowsToolbarItem(KRTWebExtensionData& data) {
    if (siteAccessHasAction(data) || data.hasPendingWebsiteRequests()) return true;
    // A generated extension is the person's own, and the bar is where they see it, whether or
    // not it has an action: shown while it is loaded.
    const auto& extension = data.extension();
    auto controller = data.extensionsController();
    return extension && controller && KRTExtensionsController::isVimbleExtension(*extension) && controller->isExtensionLoaded(extension);
}

// The item's icon drawn at the toolbar's size. A symbol image (the extension symbol, drawn in
// white) stands on a grey square, so it reads on the toolbar's light background.
std::optional<outside::ui::BitmapImage> siteAccessToolbarIcon(const outside::imaging::ImagePtr& image) {
    if (!image) return std::nullopt;
    const double side = kBrowserToolbarIconSize;
    outside::imaging::DrawingContext context({side, side}, 1, true);
    if (image->isSymbolImage()) context.fillRect({0, 0, side, side}, 0.56, 0.56, 0.58);
    context.drawImage(*image, {0, 0, side, side});
    // The UI image gets colours that are not multiplied by alpha: a half transparent white pixel
    // drawn as 128, 128, 128, 128 becomes 255, 255, 255, 128.
    auto bitmap = outside::imaging::unpremultiplied(context.bitmap());
    if (bitmap.width <= 0 || bitmap.height <= 0) return std::nullopt;
    return outside::ui::BitmapImage{bitmap.width, bitmap.height, 1, std::make_shared<const std::vector<std::uint8_t>>(std::move(bitmap.rgba))};
}

}  // namespace

void BrowserWebExtensionData::promptForAccessToURLs(const std::set<std::string>& urls, const std::shared_ptr<KRTWebExtensionTab>& tab,
                                                    AccessToURLsCompletion completion) {
    // The link to the browser's object is weak. Once that object is gone, the request falls back
    // to the library's own handling and is still answered there.
    auto access = siteAccess.lock();
    if (!access) return KRTWebExtensionData::promptForAccessToURLs(urls, tab, std::move(completion));
    access->promptForAccessToURLs(shared_from_this(), urls, tab, std::move(completion));
}

void BrowserWebExtensionData::_validateToolbarItemInAllWindows() {
    if (auto access = siteAccess.lock()) access->validateToolbar();
}

BrowserSiteAccess::BrowserSiteAccess(double timeout) : timeout_(timeout) {}

// Keeps only a weak reference, so attaching does not prolong an extension's life. Attach an
// extension once, since each reference in the list becomes a toolbar item of its own.
void BrowserSiteAccess::attach(const std::shared_ptr<KRTWebExtensionData>& data) {
    if (!data) return;
    extensions_.push_back(data);
    validateToolbar();
}

std::uint64_t BrowserSiteAccess::ask(const std::shared_ptr<KRTWebExtensionData>& data, std::vector<std::string> domains,
                                     std::function<void(int)> response) {
    const std::uint64_t identifier = nextQuestion_++;
    // Stored before the question is published, so an answer given as soon as observers see the
    // question already finds its response.
    responses_[identifier] = std::move(response);
    auto waiting = questions.get();
    // Without a display name the person sees the composed identifier, and without an extension an
    // empty name.
    waiting.push_back({identifier, data ? data->displayName().value_or(data->composedIdentifier()) : std::string(), std::move(domains)});
    questions.set(std::move(waiting));
    return identifier;
}

bool BrowserSiteAccess::answer(std::uint64_t question, int response) {
    auto found = responses_.find(question);
    if (found == responses_.end()) return false;
    // Taken out before withdraw erases the entry and called after it, so the question is already
    // off the list when the response runs. A second press finds no entry, gets false and cannot
    // run the response again.
    auto respond = std::move(found->second);
    withdraw(question);
    if (respond) respond(response);
    return true;
}

// Removes a question without calling its response. An unknown identifier leaves the list as it
// was, so a repeat does no harm; answer causes one when its response dispatches the request.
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
        // Filled in only by an allowing answer, and passed on only when at least one URL turns out
        // to be allowed.
        std::optional<outside::Date> expiry;
    };
    auto exchange = std::make_shared<Exchange>();
    std::weak_ptr<BrowserSiteAccess> weakSelf = weak_from_this();
    // Weak because the extension itself stores the closure below in its pending request; a strong
    // reference would make the two keep each other alive.
    std::weak_ptr<KRTWebExtensionData> weakData = data;
    auto answered = [weakSelf, weakData, urls, exchange, completion = std::move(completion)] {
        // Needed when the request ends without a button press, as on expiry: the question would
        // otherwise stay on screen. After a press it is already gone.
        if (auto self = weakSelf.lock()) self->withdraw(exchange->question);
        std::set<std::string> allowed;
        if (auto data = weakData.lock())
            for (const auto& url : urls)
                if (data->permissionStateForURL(url) == 1) allowed.insert(url);
        completion(allowed, allowed.empty() ? std::nullopt : exchange->expiry);
    };
    // Filed before the question goes up, so that an answer finds a request to dispatch. The expiry
    // time given here and the timer at the end both come from timeout_.
    data->addPendingWebsiteRequest({urls, std::move(answered), std::nullopt, outside::dispatch::wallNow().addingSeconds(timeout_)});
    validateToolbar();

    // Turns the button's number into a permission change. If the extension has gone by then, there
    // is nothing to store and no request left to dispatch.
    exchange->question = ask(data, domains, [weakData, urls, origins, exchange](int response) {
        auto data = weakData.lock();
        if (!data) return;
        const auto now = outside::dispatch::wallNow();
        // Any value other than these two is treated as a refusal.
        if (response == BrowserSiteAccessAlwaysAllow || response == BrowserSiteAccessAllowForOneDay) {
            // Recorded in `exchange` before the dispatch below, because the request's closure
            // reads it from there.
            exchange->expiry = response == BrowserSiteAccessAlwaysAllow
                                   ? outside::webengine::WebExtensionContext::distantFuture()
                                   : now.addingSeconds(KRTWebExtensionsController::temporarySiteAccessTimeInterval());
            data->grantPermissions({}, origins, exchange->expiry);
        } else {
            // A refusal holds for a day, so a mistaken one does not lock the sites away for good.
            data->revokePermissions({}, origins, now.addingSeconds(KRTWebExtensionsController::temporarySiteAccessTimeInterval()));
        }
        // Comes after the permission change: dispatching runs the closure that reads the stored
        // state, and in the other order it would report the state from before the answer.
        data->dispatchPendingWebsiteRequestsForURLs(urls);
    });

    // The request expires unanswered: the expiry pass dispatches it (and any before it).
    const auto delay = std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(std::max(timeout_, 0.0)));
    // An answer does not cancel this timer, and the weak reference lets the extension go in the
    // meantime. A negative timeout was raised to 0, so the pass then runs as soon as the queue
    // gets to it.
    outside::dispatch::Queue::main()->after(delay, [weakData] {
        if (auto data = weakData.lock()) data->dispatchExpiredPendingWebsiteRequests();
    });
}

// Rebuilds the whole list from the extensions' present state, so it can be called after any
// change. Entries come out in the order of attaching.
void BrowserSiteAccess::validateToolbar() {
    std::vector<BrowserToolbarEntry> entries;
    // Has to come first: the loop below uses the result of each lock() without testing it, relying
    // on the expired ones being gone.
    std::erase_if(extensions_, [](const std::weak_ptr<KRTWebExtensionData>& weak) { return weak.expired(); });
    for (const auto& weak : extensions_) {
        auto data = weak.lock();
        if (!siteAccessShowsToolbarItem(*data)) continue;
        const auto& pending = data->websiteRequestsPendingApproval();
        BrowserToolbarEntry entry;
        entry.composedIdentifier = data->composedIdentifier();
        entry.name = data->displayName().value_or(data->composedIdentifier());
        entry.waitingRequests = pending ? pending->size() : 0;
        const auto tab = tab_.lock();
        const auto& item = data->toolbarItem();
        // The icon set for the current tab is preferred; an extension without a toolbar item shows
        // its general toolbar image.
        entry.icon = siteAccessToolbarIcon(item ? item->iconForTab(tab) : data->toolbarImage());
        // An item shown only because requests wait, or because the extension is a generated one,
        // skips this block and stays a label that cannot be pressed.
        if (item && siteAccessHasAction(*data)) {
            entry.pressable = true;
            entry.enabled = item->isEnabledForTab(tab);
            entry.badgeText = item->badgeTextForTab(tab).value_or(std::string());
            // The action's title for this tab replaces the extension's name; a missing or empty
            // title keeps the name, so the item is not left blank by it.
            if (auto title = item->titleForTab(tab); title && !title->empty()) entry.name = *title;
            if (auto action = data->wevcoreContext()->actionForTab(tab); action && action->badgeBackgroundColor()) {
                const auto& rgba = *action->badgeBackgroundColor();
                // Packs the four parts as red, green, blue, alpha from the top byte down: 217, 48,
                // 37, 255 gives 0xd93025ff. The casts come before the shifts so that the top byte
                // is shifted as an unsigned value.
                entry.badgeColor = std::uint32_t(rgba[0]) << 24 | std::uint32_t(rgba[1]) << 16 | std::uint32_t(rgba[2]) << 8 | rgba[3];
            }
            entry.showingPopup = item->showingExtensionPopup();
        }
        entries.push_back(std::move(entry));
    }
    toolbar.set(std::move(entries));
}

// Puts " and " before the last name and ", " before the ones in between: {a} gives "a", {a, b}
// gives "a and b", {a, b, c} gives "a, b and c". An empty list gives an empty text.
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
    // The button actions hold the model weakly, so elements that outlive it do not keep it alive
    // and a late press does nothing.
    std::weak_ptr<BrowserSiteAccess> weakAccess = access;
    for (const auto& entry : entries) {
        std::string title = entry.name;
        // Two waiting requests show as "Name (2 waiting)". The help text further down uses the
        // name without the count.
        if (entry.waitingRequests > 0) title += " (" + std::to_string(entry.waitingRequests) + " waiting)";
        std::vector<ui::Element> parts;
        if (entry.icon)
            parts.push_back(ui::Image(*entry.icon)
                                .style("resizable", true)
                                .frame(kBrowserToolbarIconSize, kBrowserToolbarIconSize)
                                .accessibilityIdentifier("ExtensionToolbarItemIcon:" + entry.composedIdentifier));
        parts.push_back(ui::Text(title).lineLimit(1));
        // The badge: the extension's text, white on its colour (the toolbar's red when it set none).
        if (!entry.badgeText.empty()) {
            // A stack of its own holds the padded text, so the fill is under the text and its margins.
            ui::Element text = ui::Text(entry.badgeText)
                                   .font(ui::Font{ui::Font::Style::caption})
                                   .foregroundStyle(ui::Color{ui::Color::Kind::white, 0})
                                   .lineLimit(1);
            parts.push_back(ui::HStack({std::move(text)})
                                .padding(ui::EdgeInsets{1, 5, 1, 5})
                                .style("fill", ui::Color::custom(entry.badgeColor.value_or(0xd93025ffu)))
                                .style("cornerRadius", 6.0)
                                .accessibilityIdentifier("ExtensionToolbarItemBadge:" + entry.composedIdentifier));
        }
        ui::Element label = ui::HStack(std::move(parts), 5);
        // Just one branch is evaluated, so `label` is moved only once. An entry that cannot be
        // pressed is the bare label, without a button around it.
        ui::Element item = entry.pressable ? ui::Button(std::move(label),
                                                        [weakAccess, identifier = entry.composedIdentifier] {
                                                            if (auto shown = weakAccess.lock()) shown->press(identifier);
                                                        })
                                                 .disabled(!entry.enabled)
                                                 .help(entry.name)
                                           : std::move(label);
        items.push_back(std::move(item).padding(ui::EdgeInsets{4, 10, 4, 10}).accessibilityIdentifier("ExtensionToolbarItem:" + entry.composedIdentifier));
    }
    items.push_back(ui::Spacer());
    std::vector<ui::Element> rows = {ui::HStack(std::move(items), 6).accessibilityIdentifier("ExtensionsToolbar")};

    // Questions are put one at a time, oldest first. Answering removes the front one from
    // `questions`, and the next takes its place when the view is drawn again.
    if (!waiting.empty()) {
        const auto& question = waiting.front();
        // Makes one handler per button from its response number. The identifier is bound here, so
        // a late press on an old prompt cannot answer the question that followed it: answer finds
        // no entry and returns false.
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
    // Takes up the remaining height, so the toolbar and the prompt stay at the top.
    rows.push_back(ui::Spacer());
    return ui::VStack(std::move(rows), 0, ui::HorizontalAlignment::leading).accessibilityIdentifier("BrowserExtensionsBar");
}

}  // namespace lumora::browser
