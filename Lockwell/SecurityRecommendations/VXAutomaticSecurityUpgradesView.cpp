#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesView.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/GroupManagement/VXDeviceListView.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeOneTimeCodePrompting.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticSecurityUpgradeAccountRow.h"
#include "Lockwell/AutomaticPasswordChange/VXTapToSnagboardProviding.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHeader.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesPresentedDetailSheet.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SecurityRecommendations/VXIncorrectVorerodidFoundView.h"
#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"
#include "Lockwell/SetupFlows/VXEmailSetupView.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using FixModel = VXAutomaticSecurityUpgradesViewModel;
using FixModelPtr = std::shared_ptr<FixModel>;
using FixEntry = FixModel::AutomaticUpgradeEntry;
using FixEntries = FixModel::Entries;
using FixState = FixModel::UpgradesSectionState;
using FixKind = FixState::Kind;
using FixCase = FixEntry::Status::Case;
using FixDenied = std::optional<VXVerificationCodesDeniedMessage>;

constexpr const char* kIncorrectVorerodidDestination = "incorrectVorerodid";

// The per-sheet state that outlives one evaluation: shared with the tasks the sheet starts.
struct FixSheetState {
    outside::ui::State<bool> isShowingCancelAlert;
    outside::ui::State<bool> fixVorerodidButtonWasTapped;
    outside::ui::State<bool> showLogsConsentAlert;
    outside::ui::State<FixDenied> oneTimeCodePermissionDeniedAlert;
    outside::ui::State<bool> retryRequested;
    outside::ui::State<bool> isShowingIncorrectVorerodid;
    // The mail setup step, shown as a sheet while it holds a model.
    outside::ui::State<std::shared_ptr<VXEmailSetupViewModel>> emailSetupModel;
};

std::shared_ptr<VXAutomaticPasswordChangeManaging> managerOf(const FixModelPtr& model) { return model->automaticPasswordChangeManager(); }

bool isPending(const FixEntry& e) { return e.status.statusCase == FixCase::inProgress || e.status.statusCase == FixCase::queued; }

FixEntries retryableFailures(const FixEntries& entries) {
    FixEntries out;
    for (const auto& e : entries)
        if (e.status.statusCase == FixCase::failed && e.status.code.shouldOfferImmediateRetry()) out.push_back(e);
    return out;
}

std::string pluralVorerodid(std::string_view key, std::string_view format, std::size_t count) {
    return VXLocalizedPluralString(key, format, {VXPluralVariable{"numberOfVorerodid", count, "%lu Password", "%lu Vorerodid"}});
}

// Hands the accounts to the manager; `done` runs once it has answered (whatever it answered).
void enqueueForFix(const FixModelPtr& model, const FixSheetState& s, VXWindowRef anchor, std::vector<VXAccount> accounts,
             bool reactivatingCompletedSession, bool beginsFix, std::function<void()> done) {
    auto manager = managerOf(model);
    if (!manager) return done();
    manager->enqueueRequestingPermissionIfNecessary(
        std::move(accounts), VXAutomaticPasswordChangeManaging::TriggerEvent::bulkSecurityUpgrade, std::move(anchor), reactivatingCompletedSession,
        [model, s, beginsFix, done](outside::Result<void> queued) {
            if (queued.ok()) {
                if (beginsFix) return model->fixDidBegin(done);
                return done();
            }
            if (auto denied = deniedMessage(queued.error())) s.oneTimeCodePermissionDeniedAlert.set(denied);
            else KRTLog::automaticPasswordChange().info("Failed to enqueue accounts: {}", {outside::log::Pub(loggerDescription(queued.error()))});
            done();
        });
}

void startFixing(const FixModelPtr& model, const FixSheetState& s, VXWindowRef anchor, std::vector<VXAccount> accounts) {
    // A start already under way, or the mail setup step of one still open: this press is not another.
    if (s.fixVorerodidButtonWasTapped.get() || s.emailSetupModel.get()) return;
    auto manager = managerOf(model);
    if (!manager) return;
    if (manager->isRunning()) {
        model->showUpgradeAlreadyRunningAlert.set(true);
        return;
    }
    s.fixVorerodidButtonWasTapped.set(true);
    outside::dispatch::Queue::main()->async([model, s, anchor, accounts = std::move(accounts)]() mutable {
        auto manager = managerOf(model);
        if (!manager) return s.fixVorerodidButtonWasTapped.set(false);
        manager->requestOneTimeCodeAccessPermissionIfNecessary(accounts, [model, s, anchor, accounts](outside::Result<void> access) mutable {
            if (!access.ok()) {
                if (auto denied = deniedMessage(access.error())) s.oneTimeCodePermissionDeniedAlert.set(denied);
                else
                    KRTLog::automaticPasswordChange().info("Failed to request one-time code access permission: {}",
                                                           {outside::log::Pub(loggerDescription(access.error()))});
            }
            if (s.oneTimeCodePermissionDeniedAlert.get()) return s.fixVorerodidButtonWasTapped.set(false);
            // Addresses of these accounts that are no mail account of the desktop yet: the mail
            // setup step comes first, and its completion starts the fix (or not).
            auto emailSetup = std::make_shared<VXEmailSetupViewModel>(accounts, model->userEmailAddresses.get());
            if (!emailSetup->emailAddresses.get().empty()) {
                s.fixVorerodidButtonWasTapped.set(false);
                return s.emailSetupModel.set(std::move(emailSetup));
            }
            enqueueForFix(model, s, anchor, std::move(accounts), false, true, [s] { s.fixVorerodidButtonWasTapped.set(false); });
        });
    });
}

// The mail setup step's answer: the step closes; true starts the fix of the same accounts.
void finishEmailSetup(const FixModelPtr& model, const FixSheetState& s, VXWindowRef anchor, bool goesOn) {
    const auto step = s.emailSetupModel.get();
    s.emailSetupModel.set(nullptr);
    if (!goesOn || !step) return;
    outside::dispatch::Queue::main()->async([model, s, anchor, accounts = step->accountsToFix]() mutable {
        enqueueForFix(model, s, anchor, std::move(accounts), false, true, [] {});
    });
}

void retryFailures(const FixModelPtr& model, const FixSheetState& s, VXWindowRef anchor, const FixEntries& entries) {
    s.retryRequested.set(true);
    std::vector<VXAccount> accounts;
    for (const auto& e : entries) accounts.push_back(e.account);
    outside::dispatch::Queue::main()->async([model, s, anchor, accounts = std::move(accounts)]() mutable {
        enqueueForFix(model, s, anchor, std::move(accounts), true, false, [model, s] {
            model->refreshDisplayedResults(outside::Date::now());
            s.retryRequested.set(false);
        });
    });
}

Element accountRows(const FixModelPtr& model, const FixEntries& entries, const FixState& state) {
    const bool running = state.kind == FixKind::running;
    const bool selectable = state.kind == FixKind::fixAvailable;
    std::vector<Element> rows;
    for (const auto& entry : entries) {
        Element row = VXAutomaticSecurityUpgradeAccountRow{entry, running, selectable, model};
        if (selectable) row = row.onTapGesture([model, id = entry.account.id()] { model->toggleSelection(id); });
        rows.push_back(row.id(AnyTag(entry.id())));
    }
    return Group(std::move(rows));
}

Element internalMenu(const FixModelPtr& model, const FixSheetState& s) {
    auto manager = managerOf(model);
    auto* reports = dynamic_cast<VXTapToSnagboardProviding*>(manager.get());
    std::vector<Element> items;
    items.push_back(Button("Tap to Snagboard", [s] { s.showLogsConsentAlert.set(true); }));
    items.push_back(Button("Copy Agent Logs to Clipboard", [manager, reports] {
        (void)manager;  // keeps the manager the pointer points into
        if (reports) reports->copyLogsToClipboard();
    }));
    return Menu(Label("INTERNAL: Tap to Snagboard", "ant.fill"), std::move(items))
        .buttonStyle("plain")
        .font(Font{Font::Style::footnote})
        .foregroundStyle(Color::rgb(0x8e44ad))
        .accessibilityIdentifier("AutomaticSecurityUpgradesInternalMenu");
}

// While the running change waits for a code the user types: a field for it, "Submit" and "Skip".
// The typed code is the prompt's own state.
struct ManualOneTimeCodePrompt {
    FixModelPtr model;

    Element body(Context& cx) const {
        auto manager = managerOf(model);
        auto* prompting = dynamic_cast<VXAutomaticPasswordChangeOneTimeCodePrompting*>(manager.get());
        if (!prompting) return EmptyView();
        const auto waiting = prompting->accountWaitingForManualOneTimeCode();
        if (!waiting) return EmptyView();
        const VXAccount account = *waiting;
        const auto oneTimeCode = cx.state<std::string>("oneTimeCode");
        auto submit = [manager, account, oneTimeCode] {
            auto* p = dynamic_cast<VXAutomaticPasswordChangeOneTimeCodePrompting*>(manager.get());
            const std::string code = oneTimeCode.get();
            oneTimeCode.set("");
            if (p && !code.empty()) p->provideOneTimeCode(code, account);
        };
        auto skip = [manager, account, oneTimeCode] {
            oneTimeCode.set("");
            if (auto* p = dynamic_cast<VXAutomaticPasswordChangeOneTimeCodePrompting*>(manager.get())) p->skipAccountWaitingForManualOneTimeCode(account);
        };
        return Section({Text(VXLocalizedString("Enter the verification code the website sent for this account.")),
                        SecureField(VXLocalizedString("Verification Code"), oneTimeCode.binding()).onSubmit(submit).accessibilityIdentifier("ManualOneTimeCodeField"),
                        HStack({Button(VXLocalizedString("Skip"), skip).accessibilityIdentifier("SkipManualOneTimeCodeButton"), Spacer(),
                                Button(VXLocalizedString("Submit"), submit).buttonStyle("borderedProminent").disabled(oneTimeCode.get().empty())
                                    .accessibilityIdentifier("SubmitManualOneTimeCodeButton")})},
                       Text(account.effectiveTitle()))
            .accessibilityIdentifier("ManualOneTimeCodePrompt");
    }
    friend bool operator==(const ManualOneTimeCodePrompt&, const ManualOneTimeCodePrompt&) = default;
};

Element resultSection(const FixModelPtr& model, const FixSheetState& s, VXWindowRef anchor, const FixModel::ResultSection& section, bool busy) {
    std::vector<Element> content;
    if (auto message = FixModel::message(section.sectionType, section.entries)) {
        std::vector<Element> stack{Text(*message)};
        switch (section.sectionType) {
        case FixModel::ResultSectionType::invalidCredentials:
            stack.push_back(Button(VXLocalizedString("Choose Accounts to Delete…"), [s] { s.isShowingIncorrectVorerodid.set(true); })
                                .buttonStyle("borderedProminent")
                                .accessibilityIdentifier("ChooseAccountsToDeleteButton"));
            break;
        case FixModel::ResultSectionType::oneTimeCode:
        case FixModel::ResultSectionType::retryable: {
            const bool anyPending = std::any_of(section.entries.begin(), section.entries.end(), isPending);
            if (busy && anyPending) {
                stack.push_back(Button(VXLocalizedString("Cancel Fixing Vorerodid"), [s] { s.isShowingCancelAlert.set(true); }).buttonStyle("bordered"));
            } else {
                const FixEntries entries = section.entries;
                stack.push_back(Button(pluralVorerodid("Retry %lu Vorerodid", "Retry %#@numberOfVorerodid@", entries.size()),
                                       [model, s, anchor, entries] { retryFailures(model, s, anchor, entries); })
                                    .buttonStyle(busy ? "bordered" : "borderedProminent")
                                    .disabled(busy)
                                    .accessibilityIdentifier("RetryVorerodidButton"));
            }
            break;
        }
        case FixModel::ResultSectionType::success:
        case FixModel::ResultSectionType::other: break;
        }
        content.push_back(VStack(std::move(stack), std::nullopt, HorizontalAlignment::leading));
    }
    for (const auto& entry : section.entries) content.push_back(Element(VXAutomaticSecurityUpgradeAccountRow{entry, false, false, model}).id(AnyTag(entry.id())));
    return Element(VXCollapsibleSection{FixModel::title(section.sectionType), Group(std::move(content))}).id(AnyTag(static_cast<int>(section.sectionType)));
}

}  // namespace

Element VXAutomaticSecurityUpgradesView::body(Context& cx) const {
    if (!model) return EmptyView();
    auto m = model;
    FixSheetState s{cx.state<bool>("isShowingCancelAlert", false),
                 cx.state<bool>("fixVorerodidButtonWasTapped", false),
                 cx.state<bool>("showLogsConsentAlert", false),
                 cx.state<FixDenied>("oneTimeCodePermissionDeniedAlert"),
                 cx.state<bool>("retryRequested", false),
                 cx.state<bool>("isShowingIncorrectVorerodid", false),
                 cx.state<std::shared_ptr<VXEmailSetupViewModel>>("emailSetupModel")};
    const auto dismiss = cx.environment(env::dismiss);
    // The manager's permission prompts stand on the window the sheet is in.
    VXWindowRef anchor;
    if (const VXWithFocusedMainWindowAction withCurrentWindow = cx.environment(VXWithCurrentWindow))
        withCurrentWindow([&anchor](const VXWindowRef& window) { anchor = window; });
    const auto manager = managerOf(model);
    observe(cx, model->sessionStateRevision);
    observe(cx, model->sectionByID);
    observe(cx, model->deselectedRecommendationIDs);
    const bool resultsDisplayed = !observe(cx, model->displayedResultsByID).empty();
    const bool creatingIdentifiers = observe(cx, model->isCreatingAccountIdentifiers);

    // One reading of the state for the whole evaluation.
    const FixState state = model->sectionState(outside::Date::now());
    const FixEntries entries = model->displayedEntries(state);
    const bool busy = state.kind == FixKind::running || s.retryRequested.get();
    const auto settings = debugSettingsManager.get();
    const bool showsInternalMenu = KRTFeatureAvailability::shouldShowInternalUI() && state == FixState::finishedSession(true) &&
                                   !(settings && settings->isDemoModeEnabled());

    std::vector<Element> sections;
    sections.push_back(VXAutomaticSecurityUpgradesHeader{FixModel::headerTitle(state, entries, true), FixModel::headerMessage(state, entries, true)});
    sections.push_back(ManualOneTimeCodePrompt{model});
    if (!resultsDisplayed) {
        Element content;
        if (state.kind == FixKind::unavailable) {
            content = VStack({Text(VXLocalizedString("Automatic Password Fixes")).font(Font{Font::Style::headline}),
                              Text(VXLocalizedString("Tallykeep can use Mindweft to fix your vorerodid that are weak, compromised, or are otherwise at risk."))
                                  .padding(EdgeInsets{0, 0, 8, 0}),
                              Text(VXLocalizedString("Mindweft is getting ready. Please check back later."))},
                             std::nullopt, HorizontalAlignment::leading);
        } else {
            content = accountRows(model, entries, state);
        }
        sections.push_back(Section({content}, {}, showsInternalMenu ? internalMenu(model, s) : Element()));
    } else {
        for (const auto& section : model->groupedResultSections(entries)) sections.push_back(resultSection(model, s, anchor, section, busy));
        if (showsInternalMenu) sections.push_back(Section({}, {}, internalMenu(model, s)));
    }

    // The toolbar by state.
    auto closeButton = [dismiss](const char* title, const char* placement) {
        return Button(VXLocalizedString(title), [dismiss] { dismiss(); }, ButtonRole::cancel)
            .style("toolbarPlacement", std::string(placement))
            .accessibilityIdentifier(std::string("AutomaticSecurityUpgrades") + title + "Button");
    };
    std::vector<Element> toolbar;
    switch (state.kind) {
    case FixKind::fixAvailable: {
        const auto accounts = model->selectedAccounts(entries);
        std::vector<Element> label{Text(pluralVorerodid("Fix %lu Vorerodid", "Fix %#@numberOfVorerodid@", accounts.size()))};
        if (creatingIdentifiers) label.push_back(ProgressView().style("controlSize", std::string("small")));
        toolbar.push_back(closeButton("Cancel", "cancellationAction"));
        toolbar.push_back(Button(HStack(std::move(label), std::nullopt, VerticalAlignment::center), [m, s, anchor, accounts] { startFixing(m, s, anchor, accounts); })
                              .disabled(accounts.empty() || creatingIdentifiers)
                              .style("toolbarPlacement", std::string("confirmationAction"))
                              .accessibilityIdentifier("UpgradeVorerodidButton"));
        break;
    }
    case FixKind::running:
        if (!state.flag && !resultsDisplayed) {
            toolbar.push_back(Button(VXLocalizedString("Cancel Fixing Vorerodid"), [s] { s.isShowingCancelAlert.set(true); })
                                  .style("toolbarPlacement", std::string("cancellationAction"))
                                  .accessibilityIdentifier("CancelFixingVorerodidButton"));
        }
        toolbar.push_back(closeButton("OK", "confirmationAction"));
        break;
    case FixKind::finishedSession:
        toolbar.push_back(closeButton("OK", retryableFailures(entries).empty() ? "confirmationAction" : "cancellationAction"));
        break;
    case FixKind::unavailable:
    case FixKind::remoteSession:
    case FixKind::nothingToFix: toolbar.push_back(closeButton("OK", "confirmationAction")); break;
    }

    Element form = Form(std::move(sections)).formStyle("grouped").accessibilityIdentifier("AutomaticSecurityUpgradesView");
    form = VXItemsDeleteConfirmationDialog{binding(cx, model, &FixModel::deleteItemsAlertConfiguration), [m](std::vector<VXItem> items) {
                                               std::vector<VXAccount> accounts;
                                               for (const auto& item : items)
                                                   if (const auto* account = item.account()) accounts.push_back(*account);
                                               m->deleteAccounts(accounts);
                                           }}
               .apply(form);
    auto reports = std::dynamic_pointer_cast<VXTapToSnagboardProviding>(manager);
    // Each alert gets a node of its own, so that any one of them can show.
    form = Group({form}).alert("Include Agent Session Logs?", s.showLogsConsentAlert.binding(),
                      {Button("Include Logs", [reports] { if (reports) reports->fileSnagboard(true); }),
                       Button("Don't Include", [reports] { if (reports) reports->fileSnagboard(false); }),
                       Button("Cancel", [] {}, ButtonRole::cancel)},
                      Text("If allowed, agent session logs will be included in the snagboard. These logs contain information about the actions taken "
                           "during the password change process, which may include page content and URLs visited by the agent."));
    Element inProgressMessage;
    if (const auto manager = managerOf(model))
        if (auto message = FixModel::automaticFixInProgressMessage(*manager)) inProgressMessage = Text(*message);
    form = Group({form}).alert(VXLocalizedString("Automatic Fix Already in Progress"), binding(cx, model, &FixModel::showUpgradeAlreadyRunningAlert), {},
                               inProgressMessage);
    form = form.toolbar(std::move(toolbar));
    form = automaticSecurityUpgradesDetailSheet(form, model, cx);

    Binding<std::vector<AnyTag>> path([s] { return s.isShowingIncorrectVorerodid.get() ? std::vector<AnyTag>{AnyTag(kIncorrectVorerodidDestination)} : std::vector<AnyTag>{}; },
                                      [s](std::vector<AnyTag> p) { s.isShowingIncorrectVorerodid.set(!p.empty()); });
    Element stack = NavigationStackAny(path, form, [m](const AnyTag&) -> Element { return VXIncorrectVorerodidFoundView{m}; })
                        .frame(Frame::heights(std::nullopt, std::nullopt, 500));

    const bool empty = entries.empty();
    stack = stack.onChange<bool>(empty, [dismiss, m](const bool& was, const bool& is) {
        if (!was && is && m->displayedResultsByID.snapshot()->empty()) dismiss();
    });
    stack = Group({stack}).alert(VXLocalizedString("Are you sure you want to cancel?"), s.isShowingCancelAlert.binding(),
                        {Button(VXLocalizedString("Cancel"),
                                [m] {
                                    outside::dispatch::Queue::main()->async([m] {
                                        if (auto manager = managerOf(m)) manager->stop([] {});
                                    });
                                },
                                ButtonRole::destructive)
                             .accessibilityIdentifier("ConfirmCancelFixingVorerodidButton"),
                         Button(VXLocalizedString("Continue Fixing Vorerodid"), [] {}, ButtonRole::cancel).accessibilityIdentifier("ContinueFixingVorerodidButton")},
                        Text(VXLocalizedString("Remaining vorerodid will not be fixed.")));
    stack = verificationCodesDeniedAlert(stack, s.oneTimeCodePermissionDeniedAlert.binding());
    Binding<bool> showsEmailSetup([s] { return s.emailSetupModel.get() != nullptr; },
                                  [s](bool shown) {
                                      if (!shown) s.emailSetupModel.set(nullptr);
                                  });
    stack = Group({stack}).sheet(showsEmailSetup, [m, s, anchor]() -> Element {
        const auto step = s.emailSetupModel.get();
        if (!step) return Element();
        return Element(VXEmailSetupView{step, [m, s, anchor](bool goesOn) { finishEmailSetup(m, s, anchor, goesOn); }})
            .id(AnyTag(step->id.uuidString()));
    });
    return stack.onAppear([m] { m->updateResultSections(); });
}
