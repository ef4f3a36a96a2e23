/*
 * Draws the automatic password fix screen and runs the flows that start, retry and cancel a fix. A
 * start goes through startFix, performFix and enqueue, asking for one-time code access on the way;
 * if mail addresses need setting up first, a sheet comes between and its completion resumes at
 * enqueue. A retry goes to enqueue directly. The methods are const and copy the view into their
 * callbacks, so progress is kept in the bound state handles and the fix model, not in plain
 * members. body binds those handles first, then derives sections, toolbar, sheets and alerts from
 * them.
 */
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesView.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/GroupManagement/VXDeviceListView.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticSecurityUpgradeAccountRow.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHeader.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesPresentedDetailSheet.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SecurityRecommendations/VXIncorrectVorerodidFoundView.h"
#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"
#include "Lockwell/SetupFlows/VXEmailSetupView.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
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

// The one entry the navigation path can hold. The path binding looks only at whether the path is
// empty, so this value is never compared.
constexpr const char* kIncorrectVorerodidDestination = "incorrectVorerodid";

std::shared_ptr<VXAutomaticPasswordChangeManaging> managerOf(const FixModelPtr& model) { return model->automaticPasswordChangeManager(); }

// A queued account counts as pending just like one in progress; resultSection uses this to choose
// between cancelling and retrying.
bool isPending(const FixEntry& e) { return e.status.statusCase == FixCase::inProgress || e.status.statusCase == FixCase::queued; }

// Keeps the failed entries whose code allows an immediate retry. body asks only whether the list
// is empty, to place the OK button.
FixEntries retryableFailures(const FixEntries& entries) {
    FixEntries out;
    for (const auto& e : entries)
        if (e.status.statusCase == FixCase::failed && e.status.code.shouldOfferImmediateRetry()) out.push_back(e);
    return out;
}

// The count picks the form of the variable inside the format: with "Fix %#@numberOfVorerodid@", 1
// gives "Fix 1 Password" and 3 gives "Fix 3 Vorerodid" before translation.
std::string pluralVorerodid(std::string_view key, std::string_view format, std::size_t count) {
    return VXLocalizedPluralString(key, format, {VXPluralVariable{"numberOfVorerodid", count, "%lu Password", "%lu Vorerodid"}});
}

// Builds the rows shown before there are results. Rows react to taps only while a fix is
// available; in the other states the tap handler is not attached at all, so the selection cannot
// change during a run.
Element accountRows(const FixModelPtr& model, const FixEntries& entries, const FixState& state) {
    const bool running = state.kind == FixKind::running;
    const bool selectable = state.kind == FixKind::fixAvailable;
    std::vector<Element> rows;
    for (const auto& entry : entries) {
        Element row = VXAutomaticSecurityUpgradeAccountRow{entry, running, selectable, model};
        if (selectable) row = row.onTapGesture([model, id = entry.account.id()] { model->toggleSelection(id); });
        // The entry's id is the row's identity, so a row stays the same row when its status
        // changes or its neighbours go.
        rows.push_back(row.id(AnyTag(entry.id())));
    }
    return Group(std::move(rows));
}

}  // namespace

// Ignores the tap while an earlier start is under way or the mail setup step is open. A manager
// that is already running gets an alert instead of a second fix, and the tapped flag stays clear
// so that the user can try again later.
void VXAutomaticSecurityUpgradesView::startFix(std::vector<VXAccount> accounts) const {
    if (fixVorerodidButtonWasTapped.get()) return;
    if (emailSetupModel.get()) return;
    auto manager = managerOf(model);
    if (!manager) return;
    if (manager->isRunning()) {
        model->showUpgradeAlreadyRunningAlert.set(true);
        return;
    }
    // Set before the hop to the main queue, so a second tap that arrives before performFix runs is
    // stopped by the first check. Every path through performFix has to clear it again, or the
    // button would stay dead.
    fixVorerodidButtonWasTapped.set(true);
    outside::dispatch::Queue::main()->async([self = *this, accounts = std::move(accounts)]() mutable { self.performFix(std::move(accounts), [] {}); });
}

// Ends in one of three ways: access was denied and the alert is up, the accounts were handed to
// enqueue, or the mail setup sheet was opened. Each one clears the tapped flag and calls done.
void VXAutomaticSecurityUpgradesView::performFix(std::vector<VXAccount> accounts, Done done) const {
    requestOneTimeCodeAccess(accounts, [self = *this, accounts, done = std::move(done)]() mutable {
        // requestOneTimeCodeAccess passes no result to its callback, so a denial is recognised by
        // the alert it has just set. An error that yields no denial message is only logged, and
        // the fix carries on.
        if (self.oneTimeCodePermissionDeniedAlert.get()) {
            self.fixVorerodidButtonWasTapped.set(false);
            return done();
        }
        // Addresses of these accounts that are no mail account of the desktop yet: the mail
        // setup step comes first, and its completion starts the fix (or not).
        auto emailSetup = std::make_shared<VXEmailSetupViewModel>(accounts, self.model->userEmailAddresses.get().array());
        // No address left to set up means the fix can start now. If the accounts use two addresses
        // and both are already known to the desktop, the list is empty and the sheet is skipped.
        if (emailSetup->emailAddresses.get().empty()) {
            return self.enqueue(std::move(accounts), false, true, [self, done] {
                self.fixVorerodidButtonWasTapped.set(false);
                done();
            });
        }
        // Setting the model is what presents the sheet. The tapped flag can be cleared right
        // after, because startFix also refuses while this model is set.
        self.emailSetupModel.set(std::move(emailSetup));
        self.fixVorerodidButtonWasTapped.set(false);
        done();
    });
}

// Calls done whatever the outcome, including when there is no manager. Callers that care about a
// denial must read oneTimeCodePermissionDeniedAlert afterwards.
void VXAutomaticSecurityUpgradesView::requestOneTimeCodeAccess(const std::vector<VXAccount>& accounts, Done done) const {
    auto manager = managerOf(model);
    if (!manager) return done();
    manager->requestOneTimeCodeAccessPermissionIfNecessary(accounts, [self = *this, done = std::move(done)](outside::Result<void> access) {
        if (!access.ok()) {
            if (auto denied = deniedMessage(access.error())) self.oneTimeCodePermissionDeniedAlert.set(denied);
            else
                KRTLog::automaticPasswordChange().info("Failed to request one-time code access permission: {}",
                                                       {outside::log::Pub(loggerDescription(access.error()))});
        }
        done();
    });
}

// The shared last step of starting and retrying. A start passes false and true: no completed
// session is reactivated and the model is told that a fix began. A retry passes true and false, so
// it rejoins the completed session without announcing a new fix.
void VXAutomaticSecurityUpgradesView::enqueue(std::vector<VXAccount> accounts, bool reactivatingCompletedSession, bool beginsFix, Done done) const {
    auto manager = managerOf(model);
    if (!manager) return done();
    VXWindowRef anchor;
    // The closure writes to a local by reference, so it has to run before this call returns. With
    // no window function in the environment, the anchor stays a default reference.
    if (const auto run = withCurrentWindow.get()) run([&anchor](const VXWindowRef& window) { anchor = window; });
    manager->enqueueRequestingPermissionIfNecessary(
        std::move(accounts), VXAutomaticPasswordChangeManaging::TriggerEvent::bulkSecurityUpgrade, std::move(anchor), reactivatingCompletedSession,
        [self = *this, beginsFix, done = std::move(done)](outside::Result<void> queued) {
            if (queued.ok()) {
                // Here done is handed over for the model to call; the other paths call it
                // themselves. Calling it here as well would run the caller's cleanup twice.
                if (beginsFix) return self.model->fixDidBegin(done);
                return done();
            }
            if (auto denied = deniedMessage(queued.error())) self.oneTimeCodePermissionDeniedAlert.set(denied);
            else KRTLog::automaticPasswordChange().info("Failed to enqueue accounts: {}", {outside::log::Pub(loggerDescription(queued.error()))});
            done();
        });
}

// Clears the model first, which closes the sheet whether or not the user went on. The step comes
// in as an argument of its own, so its accounts can still be read after the state has let go of
// it.
void VXAutomaticSecurityUpgradesView::emailSetupDidFinish(bool proceed, const std::shared_ptr<VXEmailSetupViewModel>& step) const {
    emailSetupModel.set(nullptr);
    if (!proceed || !step) return;
    // The access request was made before the sheet opened, so the fix resumes at enqueue and does
    // not go through performFix again, which could open the mail setup a second time.
    outside::dispatch::Queue::main()->async([self = *this, accounts = step->accountsToFix]() mutable { self.enqueue(std::move(accounts), false, true, [] {}); });
}

// Raises retryRequested before any work is queued. body counts it as busy, so the retry buttons
// are disabled at once and not only when the manager reports that it is running.
void VXAutomaticSecurityUpgradesView::retry(const FixEntries& entries) const {
    retryRequested.set(true);
    outside::dispatch::Queue::main()->async([self = *this, entries] {
        std::vector<VXAccount> accounts;
        for (const auto& e : entries) accounts.push_back(e.account);
        // The callback also runs when queueing fails, so the flag is always lowered and the
        // displayed results are refreshed either way.
        self.enqueue(std::move(accounts), true, false, [self] {
            self.model->refreshDisplayedResults();
            self.retryRequested.set(false);
        });
    });
}

// body calls this before it reads any of these handles. State added to the view needs its own line
// here, with a key not used by another.
void VXAutomaticSecurityUpgradesView::bindState(Context& cx) const {
    isShowingCancelAlert.bind(cx, "isShowingCancelAlert");
    fixVorerodidButtonWasTapped.bind(cx, "fixVorerodidButtonWasTapped");
    showLogsConsentAlert.bind(cx, "showLogsConsentAlert");
    oneTimeCodePermissionDeniedAlert.bind(cx, "oneTimeCodePermissionDeniedAlert");
    retryRequested.bind(cx, "retryRequested");
    isShowingIncorrectVorerodid.bind(cx, "isShowingIncorrectVorerodid");
    emailSetupModel.bind(cx, "emailSetupModel");
    dismiss.bind(cx);
    withCurrentWindow.bind(cx);
}

// Tapping the label and choosing the first item do the same: they only raise the consent alert.
// Nothing is filed until one of that alert's buttons says whether logs go along.
Element VXAutomaticSecurityUpgradesView::internalMenu() const {
    auto self = *this;
    std::vector<Element> items;
    items.push_back(Button("Tap to Snagboard", [self] { self.showLogsConsentAlert.set(true); }));
    items.push_back(Button("Copy Agent Logs to Clipboard", [self] {
        if (auto manager = managerOf(self.model)) manager->copyLogsToClipboard();
    }));
    return Menu(Label("INTERNAL: Tap to Snagboard", "ant.fill"), std::move(items), [self] { self.showLogsConsentAlert.set(true); })
        .buttonStyle("plain")
        .font(Font{Font::Style::footnote})
        .foregroundStyle(Color::purple())
        .accessibilityIdentifier("AutomaticSecurityUpgradesInternalMenu");
}

Element VXAutomaticSecurityUpgradesView::resultSection(const FixModel::ResultSection& section, bool busy) const {
    auto self = *this;
    std::vector<Element> content;
    // The action buttons sit inside this block, so a section without a message shows its rows
    // alone, with no button to delete or retry.
    if (auto message = FixModel::message(section.sectionType, section.entries)) {
        std::vector<Element> stack{Text(*message)};
        switch (section.sectionType) {
        case FixModel::ResultSectionType::invalidCredentials:
            stack.push_back(Button(VXLocalizedString("Choose Accounts to Delete…"), [self] { self.isShowingIncorrectVorerodid.set(true); })
                                .buttonStyle("borderedProminent")
                                .accessibilityIdentifier("ChooseAccountsToDeleteButton"));
            break;
        case FixModel::ResultSectionType::oneTimeCode:
        case FixModel::ResultSectionType::retryable: {
            const bool anyPending = std::any_of(section.entries.begin(), section.entries.end(), isPending);
            // Cancelling is offered only where it concerns this section. While busy, a section
            // with one queued account shows the cancel button, and one whose accounts have all
            // ended shows a disabled retry button; once idle, retry is enabled and prominent.
            if (busy && anyPending) {
                stack.push_back(Button(VXLocalizedString("Cancel Fixing Vorerodid"), [self] { self.isShowingCancelAlert.set(true); }).buttonStyle("bordered"));
            } else {
                // Copied because the button outlives the section, which is a reference into a
                // temporary list that body loops over. The count in the label and the accounts
                // retried come from this same copy.
                const FixEntries entries = section.entries;
                stack.push_back(Button(pluralVorerodid("Retry %lu Vorerodid", "Retry %#@numberOfVorerodid@", entries.size()), [self, entries] { self.retry(entries); })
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
    // Identified by its type and not by its contents, so a section keeps its identity while
    // accounts move in and out of it.
    return Element(VXCollapsibleSection{FixModel::title(section.sectionType), Group(std::move(content))}).id(AnyTag(static_cast<int>(section.sectionType)));
}

Element VXAutomaticSecurityUpgradesView::body(Context& cx) const {
    if (!model) return EmptyView();
    bindState(cx);
    auto m = model;
    auto self = *this;
    const auto dismissAction = dismiss.get();
    const auto manager = managerOf(model);
    // These reads drop their values on purpose. They subscribe the view to what the model's own
    // methods use below; without them a change there would not evaluate body again.
    observe(cx, model->sessionStateRevision);
    observe(cx, model->sectionByID);
    observe(cx, model->deselectedRecommendationIDs);
    const bool resultsDisplayed = !observe(cx, model->displayedResultsByID).empty();
    const bool creatingIdentifiers = observe(cx, model->isCreatingAccountIdentifiers);

    // One reading of the state for the whole evaluation.
    const FixState state = model->sectionState(outside::Date::now());
    // Taken from the state read just above, so that header, rows and toolbar agree with each other
    // even if time passes or the manager moves on during the evaluation.
    const FixEntries entries = model->displayedEntries(state);
    // retryRequested bridges the gap between the tap on retry and the moment the state turns to
    // running.
    const bool busy = state.kind == FixKind::running || retryRequested.get();
    const auto settings = debugSettingsManager.get();
    // Needs all three: internal UI switched on, a state equal to finishedSession(true), and demo
    // mode not enabled. Absent debug settings count as demo mode off.
    const bool showsInternalMenu = KRTFeatureAvailability::shouldShowInternalUI() && state == FixState::finishedSession(true) &&
                                   !(settings && settings->isDemoModeEnabled());

    std::vector<Element> sections;
    sections.push_back(VXAutomaticSecurityUpgradesHeader{FixModel::headerTitle(state, entries, true), FixModel::headerMessage(state, entries, true)});
    // Until there are displayed results the screen has a single section, holding either the notice
    // that fixing is unavailable or the account rows. Afterwards the entries are split into result
    // sections by type.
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
        sections.push_back(Section({content}, {}, showsInternalMenu ? internalMenu() : Element()));
    } else {
        for (const auto& section : model->resultSections(entries)) sections.push_back(resultSection(section, busy));
        if (showsInternalMenu) sections.push_back(Section({}, {}, internalMenu()));
    }

    // The toolbar by state.
    auto closeButton = [dismissAction](const char* title, const char* placement) {
        // The identifier is built from the untranslated title, so "Cancel" gives
        // AutomaticSecurityUpgradesCancelButton in every language. Changing a title passed in here
        // changes the identifier too.
        return Button(VXLocalizedString(title), [dismissAction] { dismissAction(); }, ButtonRole::cancel)
            .style("toolbarPlacement", std::string(placement))
            .accessibilityIdentifier(std::string("AutomaticSecurityUpgrades") + title + "Button");
    };
    std::vector<Element> toolbar;
    switch (state.kind) {
    case FixKind::fixAvailable: {
        // The same list gives the number in the label and the accounts passed to startFix, so the
        // button fixes exactly as many accounts as it names.
        const auto accounts = model->selectedAccounts(entries);
        std::vector<Element> label{Text(pluralVorerodid("Fix %lu Vorerodid", "Fix %#@numberOfVorerodid@", accounts.size()))};
        if (creatingIdentifiers) label.push_back(ProgressView().style("controlSize", std::string("small")));
        toolbar.push_back(closeButton("Cancel", "cancellationAction"));
        // Disabled with nothing selected, and also while account identifiers are still being
        // created, which the small progress indicator in the label shows.
        toolbar.push_back(Button(HStack(std::move(label), std::nullopt, VerticalAlignment::center), [self, accounts] { self.startFix(accounts); })
                              .disabled(accounts.empty() || creatingIdentifiers)
                              .style("toolbarPlacement", std::string("confirmationAction"))
                              .accessibilityIdentifier("UpgradeVorerodidButton"));
        break;
    }
    case FixKind::running:
        // Once results are displayed, cancelling is offered inside the result sections, so the
        // toolbar leaves it out and keeps only OK. Closing with OK does not stop the run.
        if (!state.flag && !resultsDisplayed) {
            toolbar.push_back(Button(VXLocalizedString("Cancel Fixing Vorerodid"), [self] { self.isShowingCancelAlert.set(true); })
                                  .style("toolbarPlacement", std::string("cancellationAction"))
                                  .accessibilityIdentifier("CancelFixingVorerodidButton"));
        }
        toolbar.push_back(closeButton("OK", "confirmationAction"));
        break;
    case FixKind::finishedSession:
        // With failures that can be retried, OK gives up the confirming place, as the retry button
        // in the section is then the main action.
        toolbar.push_back(closeButton("OK", retryableFailures(entries).empty() ? "confirmationAction" : "cancellationAction"));
        break;
    case FixKind::unavailable:
    case FixKind::remoteSession:
    case FixKind::nothingToFix: toolbar.push_back(closeButton("OK", "confirmationAction")); break;
    }

    Element form = Form(std::move(sections)).formStyle("grouped").accessibilityIdentifier("AutomaticSecurityUpgradesView");
    // The dialog deals in items of any kind, while the model deletes accounts, so items that hold
    // no account are dropped before the call.
    form = VXItemsDeleteConfirmationDialog{binding(cx, model, &FixModel::deleteItemsAlertConfiguration), [m](std::vector<VXItem> items) {
                                               std::vector<VXAccount> accounts;
                                               for (const auto& item : items)
                                                   if (const auto* account = item.account()) accounts.push_back(*account);
                                               m->deleteAccounts(accounts);
                                           }}
               .apply(form);
    // Each alert gets a node of its own, so that any one of them can show.
    form = Group({form}).alert("Include Agent Session Logs?", showLogsConsentAlert.binding(),
                               {Button("Include Logs", [m] { if (auto manager = managerOf(m)) manager->fileSnagboard(true); }),
                                Button("Don't Include", [m] { if (auto manager = managerOf(m)) manager->fileSnagboard(false); }),
                                Button("Cancel", [] {}, ButtonRole::cancel)},
                               Text("If allowed, agent session logs will be included in the snagboard. These logs contain information about the actions taken "
                                    "during the password change process, which may include page content and URLs visited by the agent."));
    Element inProgressMessage;
    // Without a manager, or without a message from it, the alert shows its title alone.
    if (manager)
        if (auto message = FixModel::automaticFixInProgressMessage(*manager)) inProgressMessage = Text(*message);
    form = Group({form}).alert(VXLocalizedString("Automatic Fix Already in Progress"), binding(cx, model, &FixModel::showUpgradeAlreadyRunningAlert), {},
                               inProgressMessage);
    form = form.toolbar(std::move(toolbar));
    form = automaticSecurityUpgradesDetailSheet(form, model, cx);
    // Derived from the pointer, so sheet and step cannot disagree. Writing false drops the step;
    // writing true does nothing, since there would be no step to show.
    Binding<bool> showsEmailSetup([self] { return self.emailSetupModel.get() != nullptr; },
                                  [self](bool shown) {
                                      if (!shown) self.emailSetupModel.set(nullptr);
                                  });
    form = Group({form}).sheet(showsEmailSetup, [self]() -> Element {
        // Read again when the content is built, as the step may have been cleared by then. The
        // callback holds its own reference, and the step's id as identity gives a new step a fresh
        // view.
        const auto step = self.emailSetupModel.get();
        if (!step) return Element();
        return Element(VXEmailSetupView{step, [self, step](bool proceed) { self.emailSetupDidFinish(proceed, step); }}).id(AnyTag(step->id.uuidString()));
    });
    form = Element(VXAllowsTwoLineLargeTitlesModifier{true, form});

    // Maps one flag to a path and back: true reads as a path with one entry, false as an empty
    // one. Going back empties the path, which lowers the flag.
    Binding<std::vector<AnyTag>> path(
        [self] { return self.isShowingIncorrectVorerodid.get() ? std::vector<AnyTag>{AnyTag(kIncorrectVorerodidDestination)} : std::vector<AnyTag>{}; },
        [self](std::vector<AnyTag> p) { self.isShowingIncorrectVorerodid.set(!p.empty()); });
    Element stack = NavigationStackAny(path, form, [m](const AnyTag&) -> Element { return VXIncorrectVorerodidFoundView{m}; })
                        .frame(Frame::heights(std::nullopt, std::nullopt, 500));

    const bool empty = entries.empty();
    // Closes the screen only when the last entry goes while it is open, for example after its
    // account was deleted. A screen that opens empty stays, and so does one with displayed
    // results, which are looked up at the time of the change.
    stack = stack.onChange<bool>(empty, [dismissAction, m](const bool& was, const bool& is) {
        if (!was && is && m->displayedResultsByID.snapshot()->empty()) dismissAction();
    });
    // The roles are easy to mix up: the button titled "Cancel" is the destructive one and stops
    // the fix, while the button with the cancel role only closes the alert and lets the fix go on.
    stack = Group({stack}).alert(VXLocalizedString("Are you sure you want to cancel?"), isShowingCancelAlert.binding(),
                                 {Button(VXLocalizedString("Cancel"),
                                         [m] {
                                             outside::dispatch::Queue::main()->async([m] {
                                                 if (auto manager = managerOf(m)) manager->stop([] {});
                                             });
                                         },
                                         ButtonRole::destructive)
                                      .accessibilityIdentifier("ConfirmCancelFixingVorerodidButton"),
                                  Button(VXLocalizedString("Continue Fixing Vorerodid"), [] {}, ButtonRole::cancel)
                                      .accessibilityIdentifier("ContinueFixingVorerodidButton")},
                                 Text(VXLocalizedString("Remaining vorerodid will not be fixed.")));
    stack = verificationCodesDeniedAlert(stack, oneTimeCodePermissionDeniedAlert.binding());
    return stack.onAppear([m] { m->updateResultSections(); });
}
