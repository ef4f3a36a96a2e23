#include "Lockwell/Diagnostics/VXDomainDebuggerView.h"

#include <chrono>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Keystile/PasswordManagerSupport/HZWebsiteNameProviding.h"
#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconController.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyEndpointsService.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/UI/SceneStorage.h"

using namespace outside::ui;

namespace domain_debugger {
namespace {

using Entry = VXDomainDebuggerView::Entry;
using ViewState = VXDomainDebuggerView::ViewState;

void onMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

Entry linkEntry(std::string title, const std::optional<outside::URL>& url) {
    if (!url) return Entry{std::move(title), std::nullopt, std::nullopt};
    return Entry{std::move(title), url->absoluteString(), url};
}

// One lookup; the steps run one after the other on the main queue.
struct Run {
    VXDomainDebuggerView view;
    outside::URL url;
    std::vector<Entry> entries;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::optional<std::string> knownName;
    std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityServiceImplementation> service;
    // The dependency proxy the fetch began under; later steps read their dependencies under it.
    VXDependencyStoreProxy proxy = VXDependencyStoreProxy::current();
};
using RunPtr = std::shared_ptr<Run>;

// The next step of a run: on the main queue, under the proxy the fetch began with, so that
// every step reads the dependencies the fetch was started with.
void nextStep(const RunPtr& run, std::function<void()> step) {
    onMain([proxy = run->proxy, step = std::move(step)] {
        VXDependencyStoreProxy::Scope scope(proxy);
        step();
    });
}

std::shared_ptr<KRTSavedAccountStore> savedAccountStore(const VXDomainDebuggerView& view) {
    auto store = view.accountStore.get();
    return store ? store->savedAccountStore() : nullptr;
}

void finish(const RunPtr& run) {
    VXDependencyStoreProxy::Scope scope(run->proxy);
    if (auto icons = run->view.accountIconController.get()) icons->debug_purgeCachedIconForDomain(run->view.domain.get());
    VXAccount::MockData data;
    data.userVisibleDomain = run->view.domain.get();
    data.highLevelDomain = run->view.domain.get();
    data.creationDate = outside::dispatch::wallNow();
    data.customTitle = run->knownName;
    data.isOneTimeSharable = true;
    ViewState results;
    results.kind = ViewState::Kind::results;
    results.account = VXAccount(std::move(data));
    results.entries = std::move(run->entries);
    run->view.state->set(std::move(results));
}

void askStatusCodeAndAllowlist(const RunPtr& run) {
    run->service->wellKnownURLResponseStatusCode(run->url, [run](outside::Result<int> status) {
        std::string value = status ? std::to_string(status.value()) : "error (" + status.error().localizedDescription() + ")";
        nextStep(run, [run, value] {
            run->entries.push_back({"Change Password URL Status Code", value, std::nullopt});
            const auto quirks = run->view.autoFillQuirksManager.get();
            const bool allowed = quirks && quirks->isAutomaticPasswordChangeDomainIncludedInAllowlist(run->view.domain.get());
            run->entries.push_back({"On Automatic Password Change Allowlist", std::string(allowed ? "true" : "false"), std::nullopt});
            finish(run);
        });
    });
}

void askReliability(const RunPtr& run) {
    run->service->wellKnownURLResponseCodeReliability(run->url, [run](KRTWellKnownURLResponseCodeReliability reliability) {
        nextStep(run, [run, reliability] {
            run->entries.push_back({"Well-Known URL Reliability", VXDomainDebuggerView::reliabilityText(static_cast<int>(reliability)), std::nullopt});
            run->entries.push_back(linkEntry("Well-Known Change Password URL", lumora_wellKnownChangePasswordURL(run->url)));
            const auto quirks = run->view.autoFillQuirksManager.get();
            run->entries.push_back(linkEntry("Quirked Change Password URL",
                                             quirks ? quirks->changePasswordURLManager()->changePasswordURLForHighLevelDomain(run->view.domain.get()) : std::nullopt));
            askStatusCodeAndAllowlist(run);
        });
    });
}

void askNames(const RunPtr& run) {
    auto fetched = [run](std::optional<std::string> name) {
        nextStep(run, [run, name] {
            run->entries.push_back({"Fetched Website Name", name, std::nullopt});
            auto provider = run->store ? HZWebsiteNameProviderForStore(*run->store) : nullptr;
            if (provider) run->knownName = nonEmpty(provider->knownWebsiteNameForDomain(run->view.domain.get()));
            askReliability(run);
        });
    };
    auto fetchName = [fetched, run] { HZDebugFetchWebsiteNameForDomain(run->view.domain.get(), fetched); };
    auto builtIn = [run, fetchName](std::optional<std::string> name) {
        nextStep(run, [run, fetchName, name] {
            run->entries.push_back({"Quirked Website Name", nonEmpty(name), std::nullopt});
            fetchName();
        });
    };
    if (!run->store || !HZWebsiteNameFromBuiltInDatabase(*run->store, run->view.domain.get(), builtIn)) {
        run->entries.push_back({"Quirked Website Name", std::string("(database error)"), std::nullopt});
        fetchName();
    }
}

void copyText(const std::string& text) { hz_writeString(VXPasteboard::general().platformPasteboard(), text, /*isSensitive=*/false); }

Element entryRow(const Entry& entry) {
    if (!entry.linkURL) {
        VXAccountFieldRow row = VXAccountFieldRow::make(entry.title, "Copy", entry.value.value_or("(null)"));
        row.copyValue = entry.value.value_or(std::string());
        row.oneClickCopyIsEnabled = entry.value.has_value();
        row.contextMenuIsEnabled = entry.value.has_value();
        row.shouldHaveDimmedValue = !entry.value;
        row.allowValueToLayOutOnMultipleLines = true;
        return Element(row);
    }
    const std::string link = entry.linkURL->absoluteString();
    std::vector<Element> menu;
    if (entry.value) menu.push_back(Button(Label("Copy Value", "doc.on.doc"), [value = *entry.value] { copyText(value); }));
    if (!entry.value || *entry.value != link) menu.push_back(Button(Label("Copy Link", "doc.on.doc"), [link] { copyText(link); }));
    return LabeledContent(Text(entry.title), Link(entry.value.value_or(link), link).contextMenu(std::move(menu)));
}

}  // namespace
}  // namespace domain_debugger

VXDomainDebuggerView::VXDomainDebuggerView()
    : service(std::make_shared<KRTWebsitePasswordChangeURLReliabilityServiceImplementation>(
          KRTWebsitePasskeyEndpointsService::veilrouteURLSessionConfiguration(), std::chrono::seconds(6))) {}

bool VXDomainDebuggerView::canFetch(const std::string& domain, const ViewState& state) {
    return !domain.empty() && state.kind != ViewState::Kind::fetching;
}

std::string VXDomainDebuggerView::reliabilityText(int rawValue) {
    switch (rawValue) {
    case 0:
        return "unreliable";
    case 1:
        return "reliable";
    case 2:
        return "not sure";
    default:
        return "unknown (" + std::to_string(rawValue) + ")";
    }
}

void VXDomainDebuggerView::fetch() const {
    using namespace domain_debugger;
    state->set(ViewState::fetching());
    auto url = outside::URL::parse("https://" + domain.get());
    if (!url) {
        state->set(ViewState::error("Could not create URL from domain"));
        return;
    }
    auto run = std::make_shared<Run>(Run{*this, std::move(*url), {}, savedAccountStore(*this), std::nullopt, service});
    askNames(run);
}

Element VXDomainDebuggerView::body(Context& cx) const {
    return VStack({Text("Domain Data Debugger")
                       .font(Font{Font::Style::body}.bold())
                       .padding(EdgeInsets{30, 30, 0, 0})
                       .frame(Frame{.maxWidth = Frame::infinity, .alignment = Alignment::leading()}),
                   formContents(cx)},
                  0, HorizontalAlignment::leading);
}

Element VXDomainDebuggerView::formContents(Context& cx) const {
    using namespace domain_debugger;
    // The view states, each kept for the view's identity, and the fields bound where it is drawn.
    VXDomainDebuggerView view = *this;
    view.state = cx.lazyState<std::shared_ptr<outside::Observable<ViewState>>>("state", [this] { return state; }).get();
    view.service = cx.lazyState<std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityServiceImplementation>>("service", [this] { return service; }).get();
    view.dismiss.bind(cx);
    view.domain.bind(cx);
    const ViewState shown = observe(cx, *view.state);
    // Any edit clears what was found.
    Binding<std::string> typed([field = view.domain] { return field.get(); },
                               [field = view.domain, found = view.state](std::string text) {
                                   field.set(std::move(text));
                                   found->set(ViewState{});
                               });
    // A fetch is a main-queue task of its own, started under the dependencies bound now.
    auto start = [view] { outside::dispatch::Queue::main()->async(VXDependencyStoreProxy::carryingCurrent([view] { view.fetch(); })); };
    const bool enabled = canFetch(view.domain.get(), shown);
    Element field = TextField("Domain (e.g. shop.example)", typed).lineLimit(1).style("autocorrectionDisabled", true).onSubmit([view, start] {
        if (canFetch(view.domain.get(), view.state->get())) start();
    });
    Element fetchRow = HStack({field, Button("Fetch", start).disabled(!enabled)}).padding(EdgeInsets{4, 0, 4, 0});

    std::vector<Element> found;
    switch (shown.kind) {
    case ViewState::Kind::empty:
        break;
    case ViewState::Kind::fetching:
        found.push_back(ProgressView().padding().frame(Frame{.maxWidth = Frame::infinity}));
        break;
    case ViewState::Kind::error:
        found.push_back(ContentUnavailableView(Label("Error", "exclamationmark.triangle.fill"), Text(shown.message)));
        break;
    case ViewState::Kind::results:
        found.push_back(Element(VXAccountRow{*shown.account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                                             VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::domain), Color::secondary(),
                                             std::string(), VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get()}));
        for (const Entry& entry : shown.entries) found.push_back(entryRow(entry).id(entry.title));
        break;
    }
    return Form({fetchRow, Section(std::move(found))})
        .formStyle("grouped")
        .style("contentMarginsTop", 8.0)
        .toolbar({Button("Close", [dismiss = view.dismiss] { dismiss.get()(); }, ButtonRole::close)
                      .keyboardShortcut(KeyboardShortcut::cancelAction())
                      .style("toolbarPlacement", std::string("cancellationAction"))});
}
