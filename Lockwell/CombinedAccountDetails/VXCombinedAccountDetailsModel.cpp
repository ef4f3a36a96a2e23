/*
 * Carries one account's edits from typed inputs to the account store and back. The constructor and
 * make() fill the inputs from the account and attach the observers; makeChangeRequest() later
 * turns the inputs into a request, which saveChanges() sends and which hasUnsavedChanges() and
 * cancelEditing() only inspect. resetInputs() is the shared way out of an edit without saving. A
 * single handler slot links the unsaved-changes prompt to its waiting caller, and every path
 * empties the slot before calling the handler. Services are looked up at each use and may be
 * absent, so callers check for null.
 */
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"

#include <algorithm>
#include <utility>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"

namespace {

// An account without a generator gives an empty optional, which makeChangeRequest() later reads as
// a request to have no code.
std::optional<KRTTOTPGenerator> detailsGeneratorOf(const VXAccount& account) {
    if (auto generator = account.totpGenerator()) return *generator;
    return std::nullopt;
}

std::shared_ptr<VXAccountStore> detailsAccountStore() {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

std::shared_ptr<VXAutomaticPasswordChangeManaging> detailsAutomaticChangeManager() {
    return VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>{VXDependencyKeyPaths::automaticPasswordChangeManager}.get();
}

}  // namespace

// Committed values are read back from the inputs, which relies on each input being declared before
// its committed value in the class. The title differs: with no custom title the input is empty
// while the committed title is the effective one.
VXCombinedAccountDetailsModel::VXCombinedAccountDetailsModel(VXAccount shown)
    : account(shown),
      usernameInputString(shown.userName().value_or("")),
      usernameCommittedValue(usernameInputString.get()),
      passwordInputString(shown.password().value_or("")),
      passwordCommittedValue(passwordInputString.get()),
      notesInputString(shown.notesEntry().value_or("")),
      notesCommittedValue(notesInputString.get()),
      titleInputString(shown.customTitle().value_or("")),
      titleCommittedValue(shown.effectiveTitle()),
      totpGenerator(detailsGeneratorOf(shown)),
      accountHistoryModel(VXAccountHistoryModel::make(shown)) {
    reloadCredentialAutoFillSources(shown);
    // Both conditions count: an account without a saved record gets no recovery key model,
    // whatever its credential types say.
    if (shown.savedAccount() && (shown.credentialTypes() & KRTSavedAccountCredentialTypeDiskwardRecoveryKey))
        diskwardRecoveryKeyModel = VXDiskwardRecoveryKeyViewModel::make(shown);
}

// Observers are attached here and not in the constructor because a weak pointer to the model
// exists only once a shared pointer owns it. They hold it weakly since the model owns the
// subscriptions; a strong capture would keep the model alive forever.
std::shared_ptr<VXCombinedAccountDetailsModel> VXCombinedAccountDetailsModel::make(VXAccount account) {
    // The constructor is private, so std::make_shared could not reach it.
    auto model = std::shared_ptr<VXCombinedAccountDetailsModel>(new VXCombinedAccountDetailsModel(std::move(account)));
    // The prompt closing without an answer tells a waiting caller no.
    std::weak_ptr<VXCombinedAccountDetailsModel> weak = model;
    model->reasonSubscription_ = model->uncommittedChangesAlertReason.observe(
        [weak](const std::optional<UncommittedChangesAlertReason>& before, const std::optional<UncommittedChangesAlertReason>& after) {
            auto self = weak.lock();
            // Only a change from some reason to none counts as closing. When one reason replaces
            // another, the newly stored handler must stay pending.
            if (self && before && !after) self->consumeUncommittedChangesHandler(false);
        });
    // The history follows the shown account. A saved edit changes what it lists (a replaced
    // password is an entry now), so it is counted again at once: a count kept from before the
    // edit would leave "View History" hidden, or shown for nothing, until the details are made
    // again.
    model->historySubscription_ = model->account.observe([weak](const VXAccount&, const VXAccount& after) {
        if (auto self = weak.lock()) {
            // The new account goes in before the recount, or the count would be taken for the
            // previous one.
            self->accountHistoryModel->setAccount(after);
            self->accountHistoryModel->recount();
        }
    });
    model->acknowledgeFinishedAutomaticChange();
    if (model->canPerformAutomaticUpgrade.get()) {
        if (auto manager = detailsAutomaticChangeManager()) {
            // The cached answer gives the view a value at once; the refreshed one replaces it
            // later.
            model->managerCanPerformAutomaticUpgrades.set(manager->canPerformAutomaticPasswordChangesWithCachedLimits());
            // A task of the main queue, holding the model until the manager answered; the answer
            // is stored on the main queue, wherever the manager gives it.
            outside::dispatch::Queue::main()->async([model, manager] {
                manager->canPerformAutomaticPasswordChangesRefreshingLimitsIfNecessary([model](bool can) {
                    outside::dispatch::Queue::main()->async([model, can] { model->managerCanPerformAutomaticUpgrades.set(can); });
                });
            });
        }
    }
    return model;
}

// Acknowledges the last session only if it belongs to this device, holds exactly one task, and
// that task was started from the detail view for this very record. A session with two tasks, for
// example, is left unacknowledged even if one of them is for this account.
void VXCombinedAccountDetailsModel::acknowledgeFinishedAutomaticChange() {
    auto manager = detailsAutomaticChangeManager();
    if (!manager) return;
    const auto session = manager->lastUnacknowledgedSession();
    if (!session || !session->isForCurrentDevice() || session->upgradeTasks().size() != 1) return;
    const auto& task = session->upgradeTasks().front();
    const KRTSavedAccount* record = account.get().savedAccountRecord();
    // The empty identifier is ruled out first, since otherwise a record without one would match a
    // task that has none either.
    if (task.triggerEvent() != KRTSavedAccountSecurityUpgradeTask::TriggerEvent::detailView || !record ||
        record->uniqueIdentifier().empty() || task.savedAccountUUID() != record->uniqueIdentifier())
        return;
    manager->acknowledgeSession(session);
}

// Builds a new request at each call and changes nothing in the model, so it can serve to test for
// changes as well as to save.
std::shared_ptr<KRTSavedAccountChangeRequest> VXCombinedAccountDetailsModel::makeChangeRequest() const {
    const VXAccount shown = account.get();
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(shown.savedAccount());
    request->user = usernameInputString.get();
    request->password = passwordInputString.get();
    request->notesEntry = notesInputString.get();
    // Trimmed here as well as in saveChanges(), so " Bank " is compared and sent as "Bank", and a
    // title of spaces alone counts as empty.
    request->customTitle = lumora_stringByTrimmingWhitespace(titleInputString.get());
    if (auto generator = totpGenerator.get()) {
        request->totpGenerator = std::move(generator);
    } else {
        // A missing generator has to be stated as a removal; leaving the field unset would not say
        // it.
        request->removesTOTPGenerators = true;
    }
    auto [sites, additionalSites] = changeRequestSites();
    // The same condition under which reloadCredentialAutoFillSources() lists saved websites.
    // Without it, an account whose websites were never listed would get an empty list here.
    if (shown.savedAccount() && shown.hasValidWebsite()) request->sites = std::move(sites);
    // Stored sites the list never shows (every one of an account without a password, the
    // passkey's own site) are kept where they were, so that saving does not drop them.
    const auto stored = shown.additionalSites();
    const auto relyingParty = shown.passkeyRelyingPartyID();
    // With a password and a passkey for p, stored sites [a, p, b] come back from the list as [a,
    // b]; p is put in again at index 1, giving [a, p, b]. Had the user removed a, the index is
    // capped at the list's size: [b] becomes [b, p]. Going through the stored sites in ascending
    // order keeps the reinserted ones in their stored order.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const bool listed = (shown.credentialTypes() & KRTSavedAccountCredentialTypePassword) &&
                            !((shown.credentialTypes() & KRTSavedAccountCredentialTypePasskey) && relyingParty && relyingParty->rawValue == stored[i]);
        if (!listed) additionalSites.insert(additionalSites.begin() + static_cast<std::ptrdiff_t>(std::min(i, additionalSites.size())), stored[i]);
    }
    request->additionalSites = std::move(additionalSites);
    return request;
}

// Edit mode is tested first because the inputs can differ from the record outside it, as when
// deletePassword() puts its placeholder in the password input.
bool VXCombinedAccountDetailsModel::hasUnsavedChanges() const { return isEditing.get() && makeChangeRequest()->hasChanges(); }

void VXCombinedAccountDetailsModel::toggleEditing() {
    if (isEditing.get()) return saveChanges();
    isEditing.set(true);
    hasEnteredEditMode.set(true);
}

void VXCombinedAccountDetailsModel::saveChanges() {
    // The request must be made before the steps below: the reload replaces the list that
    // changeRequestSites() reads.
    if (auto store = detailsAccountStore()) store->changeSavedAccount(makeChangeRequest());
    usernameCommittedValue.set(usernameInputString.get());
    passwordCommittedValue.set(passwordInputString.get());
    notesCommittedValue.set(notesInputString.get());
    const std::string title = lumora_stringByTrimmingWhitespace(titleInputString.get());
    titleInputString.set(title);
    // Clearing the custom title makes the committed title fall back to the account's effective
    // title, so it is not left blank by an empty input.
    titleCommittedValue.set(title.empty() ? account.get().effectiveTitle() : title);
    reloadCredentialAutoFillSources(account.get());
    showAddPasswordFieldForPasskey.set(false);
    isEditing.set(false);
    totpGeneratorWasAddedWhileEditing.set(false);
}

void VXCombinedAccountDetailsModel::cancelEditing() {
    // The edits stay as typed and edit mode stays on while the alert is up.
    if (makeChangeRequest()->hasChanges()) return showCancelEditingAlert.set(true);
    resetInputs(account.get());
}

void VXCombinedAccountDetailsModel::resetInputs(const VXAccount& from) {
    usernameInputString.set(from.userName().value_or(""));
    passwordInputString.set(from.password().value_or(""));
    notesInputString.set(from.notesEntry().value_or(""));
    titleInputString.set(from.customTitle().value_or(""));
    totpGenerator.set(detailsGeneratorOf(from));
    reloadCredentialAutoFillSources(from);
    showAddPasswordFieldForPasskey.set(false);
    // Edit mode ends last, so an observer of it finds the inputs already restored.
    isEditing.set(false);
}

// Works from the account passed in and does not set the shown account itself.
void VXCombinedAccountDetailsModel::refresh(const VXAccount& from) {
    usernameCommittedValue.set(from.userName().value_or(""));
    passwordCommittedValue.set(from.password().value_or(""));
    notesCommittedValue.set(from.notesEntry().value_or(""));
    titleCommittedValue.set(from.effectiveTitle());
    resetInputs(from);
}

void VXCombinedAccountDetailsModel::presentUncommittedChangesAlert(UncommittedChangesAlertReason reason,
                                                                   std::function<void(bool)> onConfirmation) {
    // The older handler is taken out of the slot before it runs, so it cannot be called a second
    // time.
    if (auto pending = std::exchange(onUncommittedChangesAlertConfirmationHandler_, nullptr)) pending(false);
    onUncommittedChangesAlertConfirmationHandler_ = std::move(onConfirmation);
    // Raised after the handler is stored, so whoever reacts to the reason already finds it
    // pending.
    uncommittedChangesAlertReason.set(reason);
}

// The wrapper lets `done` be empty: the slot still holds a callable handler, and
// hasPendingUncommittedChangesHandler() still reports the prompt as pending.
void VXCombinedAccountDetailsModel::showUncommittedChangesAlert(UncommittedChangesAlertReason reason, std::function<void(bool)> done) {
    presentUncommittedChangesAlert(reason, [done = std::move(done)](bool confirmed) {
        if (done) done(confirmed);
    });
}

void VXCombinedAccountDetailsModel::consumeUncommittedChangesHandler(bool confirmed) {
    // Does nothing when the slot is empty, as it is when an answer has already taken the handler.
    if (auto handler = std::exchange(onUncommittedChangesAlertConfirmationHandler_, nullptr)) handler(confirmed);
}

void VXCombinedAccountDetailsModel::answerUncommittedChangesAlert(UncommittedChangesAnswer answer) {
    // Taken first, so that the prompt closing below does not answer no as well.
    auto handler = std::exchange(onUncommittedChangesAlertConfirmationHandler_, nullptr);
    // Clearing the reason fires the subscription made in make(), which finds the slot empty. For a
    // save the order is then: prompt closed, edits saved, handler told true.
    uncommittedChangesAlertReason.set(std::nullopt);
    switch (answer) {
    case UncommittedChangesAnswer::save: saveChanges(); break;
    case UncommittedChangesAnswer::discard: resetInputs(account.get()); break;
    case UncommittedChangesAnswer::keepEditing:
        if (handler) handler(false);
        return;
    }
    // Called after the save or reset, so a caller that moves on at once finds edit mode ended.
    if (handler) handler(true);
}

void VXCombinedAccountDetailsModel::deletePassword(std::function<void()> done) {
    // Shown by the password field until the changed account arrives.
    passwordInputString.set("\u200B");
    auto store = detailsAccountStore();
    if (!store) {
        // Completion is reported even without a store, so the caller is not left waiting.
        if (done) done();
        return;
    }
    store->deleteCredentialTypes(KRTSavedAccountCredentialTypePassword, account.get(), [done = std::move(done)] {
        if (done) done();
    });
}

void VXCombinedAccountDetailsModel::recoverToGroup() {
    auto store = detailsAccountStore();
    if (!store) return;
    // Set only once the store is known to exist; the early return above would otherwise leave it
    // on with no completion to clear it.
    isPerformingAccountOperation.set(true);
    // The completion holds the model strongly, so the result has somewhere to go even if the view
    // has let go of it.
    store->recover({account.get()}, [self = shared_from_this()](const std::optional<std::vector<VXAccount>>& failed) {
        self->accountsThatFailedToRecover.set(failed);
        self->isPerformingAccountOperation.set(false);
    });
}

void VXCombinedAccountDetailsModel::recoverToMyVorerodid() { recoverToMyVorerodid({account.get()}); }

void VXCombinedAccountDetailsModel::recoverToMyVorerodid(std::vector<VXAccount> accounts) {
    auto store = detailsAccountStore();
    if (!store) return;
    store->recoverAndStopSharing(std::move(accounts), [self = shared_from_this()](const std::optional<std::vector<VXAccount>>& failed) {
        self->accountsThatFailedToRecover.set(failed);
    });
}

// Empty when the account has no group, when there is no groups store, or when the store does not
// give the group.
std::optional<VXSharingGroup> VXCombinedAccountDetailsModel::sharingGroup() const {
    const auto id = account.get().groupID();
    if (!id) return std::nullopt;
    auto groups = VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();
    return groups ? groups->group(*id) : std::nullopt;
}

// A successful automatic change takes precedence over the account's own classification. Otherwise,
// where upgrades are switched off, an available upgrade is reported as the kind underneath it.
VXSecurityType VXCombinedAccountDetailsModel::securityType(bool hasEffectiveChangePasswordURL) const {
    const VXAccount shown = account.get();
    if (auto manager = detailsAutomaticChangeManager()) {
        // A finished automatic change leaves a passkey or a strong password.
        if (auto status = manager->status(shown); status && status->isSuccess()) return baseSecurityType(shown);
    }
    const VXSecurityType kind = credentialSecurityKind(shown, hasEffectiveChangePasswordURL);
    if (!canPerformAutomaticUpgrade.get() && kind.kind() == VXSecurityType::Kind::automaticUpgradeAvailable) return kind.underlying();
    return kind;
}

VXCombinedAccountDetailsModel::Sources VXCombinedAccountDetailsModel::savedWebsiteSources(const std::vector<std::string>& userVisibleSites,
                                                                                          const std::vector<std::string>& sites) {
    Sources sources;
    // The two lists are paired by index up to the shorter one: three visible sites and two stored
    // ones give two entries. Each entry shows the visible form and keeps the stored form for
    // saving.
    for (std::size_t i = 0; i < std::min(userVisibleSites.size(), sites.size()); ++i)
        sources.push_back({outside::UUID::random(), userVisibleSites[i], {VXEditableCredentialAutoFillSource::SourceType::SavedAccountWebsite{sites[i]}}});
    return sources;
}

// Every entry gets a new random identifier, so identifiers from before a reload match nothing
// after it.
void VXCombinedAccountDetailsModel::reloadCredentialAutoFillSources(const VXAccount& from) {
    using Type = VXEditableCredentialAutoFillSource::SourceType;
    Sources sources;
    if (from.savedAccount()) {
        const auto types = from.credentialTypes();
        const auto relyingParty = from.passkeyRelyingPartyID();
        // An equality, not a bit test: this entry is for accounts with a passkey and nothing else.
        // With a password too, the passkey's site is recognised among the additional sites below.
        if (types == KRTSavedAccountCredentialTypePasskey && relyingParty)
            sources.push_back({outside::UUID::random(), relyingParty->rawValue, {Type::PasskeyRelyingParty{}}});
        if (from.hasValidWebsite()) {
            Sources saved = savedWebsiteSources(from.userVisibleSites(), from.sites());
            sources.insert(sources.end(), saved.begin(), saved.end());
        }
        if (types & KRTSavedAccountCredentialTypePassword) {
            for (const std::string& site : from.additionalSites()) {
                Type type{Type::AdditionalWebsite{}};
                if ((types & KRTSavedAccountCredentialTypePasskey) && relyingParty && relyingParty->rawValue == site) {
                    type = {Type::PasskeyRelyingParty{}};
                } else if (auto url = KRTSavedAccountAppURL::appURLForURLString(site)) {
                    // An app URL for which no name is found stays an ordinary additional website.
                    if (auto name = KRTSavedAccountAppURL::appNameFromAppURL(*url)) type = {Type::App{*name}};
                }
                sources.push_back({outside::UUID::random(), site, std::move(type)});
            }
        }
    }
    // Copied here and moved below, so both lists start with the same entries and identifiers.
    credentialAutoFillSources.set(sources);
    uncommittedCredentialAutoFillSources.set(std::move(sources));
}

// Sorts the committed list by entry type, using the stored form for saved websites and the shown
// text for additional ones. Passkey entries go in neither list; makeChangeRequest() restores their
// site from the account's stored sites if it was there.
std::pair<std::vector<std::string>, std::vector<std::string>> VXCombinedAccountDetailsModel::changeRequestSites() const {
    std::vector<std::string> sites, additionalSites;
    for (const auto& source : credentialAutoFillSources.get()) {
        if (auto* saved = std::get_if<VXEditableCredentialAutoFillSource::SourceType::SavedAccountWebsite>(&source.type.value)) {
            sites.push_back(saved->internalSite);
        } else if (!source.type.isPasskeyRelyingParty()) {
            additionalSites.push_back(source.website);
        }
    }
    return {std::move(sites), std::move(additionalSites)};
}
