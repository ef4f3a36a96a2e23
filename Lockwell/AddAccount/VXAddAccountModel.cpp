/*
 * Carries a new account from the typed inputs to the account store.
 * effectiveCustomTitleAndWebsite() is the shared reading of title and website, so the confirmation
 * question, the refusal alert and the request to the store agree on them. save() may stop at a
 * question; otherwise performSave() first asks the store whether it would accept the request, and
 * a refusal becomes either an offer to update the conflicting account or an alert. Instances come
 * only from make(), because the asynchronous callbacks rely on weak_from_this() and
 * shared_from_this().
 */
#include "Lockwell/AddAccount/VXAddAccountModel.h"

#include <algorithm>

#include "Lockwell/AddAccount/VXMaskmailManager.h"
#include "Lockwell/ImportExport/VXGeneratedPassword.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Plinthor/Suggestions/XJSuggestedUserProvider.h"

using outside::log::Pub;
using Dialog = VXNewAccountConfirmationDialogViewModifier::Configuration;

namespace {

void onMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

std::string trimmed(std::string_view text, std::string_view spaces = " \t\n\r\v\f") {
    const auto first = text.find_first_not_of(spaces);
    // Text made up only of spaces yields an empty string here; going on with npos would make
    // substr throw.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(spaces);
    return std::string(text.substr(first, last - first + 1));
}

// A user name used by fewer saved accounts than this is not worth offering.
constexpr std::int64_t kMinimumSuggestionUsage = 4;
// Passed to the provider before the usage filter runs, so fewer can remain: users with usages 9, 4
// and 3 leave two suggestions.
constexpr std::size_t kSuggestionLimit = 3;

}  // namespace

// The record pointer must be set, as it is dereferenced unchecked; a missing password or
// protection space merely leaves an empty string. For an app record the protection space's host is
// read as the app identifier and turned into an app URL and a bundle identifier, each stored only
// if its conversion succeeds.
VXAddAccountModel::Configuration VXAddAccountModel::Configuration::fromGeneratedPassword(const VXGeneratedPassword& generated) {
    Configuration c;
    const KRTGeneratedPassword& record = *generated.generatedPassword;
    c.password = record.password().value_or("");
    const std::string host = record.protectionSpace() ? record.protectionSpace()->host : std::string();
    if (record.serviceIdentifierType() == KRTGeneratedPassword::app) {
        if (auto url = KRTSavedAccountAppURL::appURLForAppID(host, record.displayName())) c.suggestedDomain = url->absoluteString();
        if (auto bundleID = lumora_bundleIdentifierFromApplicationIdentifier(host); bundleID.ok()) c.bundleIDForFallbackIcon = std::move(bundleID).value();
    } else {
        c.suggestedDomain = host;
    }
    return c;
}

std::shared_ptr<VXAddAccountModel> VXAddAccountModel::make(Configuration configuration, std::function<void(bool)> completion,
                                                           Services services) {
    auto model = std::shared_ptr<VXAddAccountModel>(
        new VXAddAccountModel(std::move(configuration), std::move(completion), std::move(services)));
    // The subscription is a member of the model, so a strong capture would make the model keep
    // itself alive. It is set up here and not in the constructor because a weak pointer can be
    // taken only once a shared_ptr owns the object.
    std::weak_ptr<VXAddAccountModel> weak = model;
    model->usernameSubscription_ = model->usernameInput.observe([weak](const std::string&, const std::string&) {
        if (auto self = weak.lock()) self->refreshUserNameSuggestions();
    });
    return model;
}

// Members are initialised in declaration order, and configuration_ is declared after all members
// that read the parameter, so the move comes last. Declaring it earlier would hand the others a
// moved-from value. An app URL is kept out of the website field. The debounced pair starts with
// the suggested domain's host, so the icon and the title placeholder need not wait for the first
// pause in typing.
VXAddAccountModel::VXAddAccountModel(Configuration configuration, std::function<void(bool)> completion, Services services)
    : completion(std::move(completion)),
      groupID(configuration.groupID),
      passwordInput(configuration.password),
      websiteInput(KRTSavedAccountAppURL::isAppURLString(configuration.suggestedDomain) ? std::string()
                                                                                          : configuration.suggestedDomain),
      bundleIDForFallbackIcon(configuration.bundleIDForFallbackIcon),
      debouncedEffectiveCustomTitleAndWebsite(CustomTitleAndWebsite{{}, host(configuration.suggestedDomain).value_or("")}),
      configuration_(std::move(configuration)),
      services_(std::move(services)) {}

VXAddAccountModel::~VXAddAccountModel() = default;

// A store given in Services wins; otherwise the dependency is looked up anew on each call. The
// result can be null, and the callers check for it.
std::shared_ptr<VXAccountStore> VXAddAccountModel::accountStore() const {
    if (services_.accountStore) return services_.accountStore;
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

// The title keeps its case, the website is lowercased. Title "Work" with website "Example.com"
// gives "Work" and "example.com". Title "Example.com" with an empty website gives no title and
// "example.com", provided the store's test accepts that text as a site.
VXAddAccountModel::CustomTitleAndWebsite VXAddAccountModel::effectiveCustomTitleAndWebsite() const {
    const std::string title = lumora_stringByTrimmingWhitespace(titleInput.get());
    const std::string website = lumora_lowercasedString(lumora_stringByTrimmingWhitespace(websiteInput.get()));
    const std::string lowerTitle = lumora_lowercasedString(title);
    if (KRTSavedAccountStore::userTypedTitleShouldBeTreatedAsAWebsiteWhenAddingNewAccount(lowerTitle) &&
        (website.empty() || website == title)) {
        return {{}, lowerTitle};
    }
    if (lowerTitle == website) return {{}, website};  // a title that only repeats the site is no title
    return {title, website};
}

// Nullopt means the store could not parse the text as a site. Callers turn that into an empty
// host.
std::optional<std::string> VXAddAccountModel::host(std::string_view forUserTypedSite) {
    auto parsed = KRTSavedAccountStore::getProtectionSpaceAndHighLevelDomainForUserTypedSite(forUserTypedSite);
    if (!parsed) return std::nullopt;
    return parsed->first.host;
}

bool VXAddAccountModel::titleLooksLikeWebsite(const std::string& title, const std::string& website) {
    if (!website.empty()) return false;
    const std::string t = trimmed(title, " \t");
    if (t == "localhost") return true;
    // "host:8080" is a site, "host.:8080" is not.
    const auto digits = t.find_last_not_of("0123456789");
    // In "host:8080" the last non-digit is the colon at index 4, with digits after it and no dot
    // before it, so it is a site. "host:" has nothing after the colon and "8080" has no non-digit
    // at all; both go on to the dot test and fail it.
    if (digits != std::string::npos && digits + 1 < t.size() && t[digits] == ':') return digits == 0 || t[digits - 1] != '.';
    const auto dot = t.find('.');
    return dot != std::string::npos && t.front() != '.' && t.back() != '.';
}

std::optional<std::string> VXAddAccountModel::suggestedTitle() const {
    if (auto url = KRTSavedAccountAppURL::appURLForURLString(configuration_.suggestedDomain)) {
        if (auto name = KRTSavedAccountAppURL::appNameFromAppURL(*url)) return name;
    }
    // The debounced website is used, not the live one, so the placeholder does not change with
    // each keystroke.
    const std::string siteHost = host(debouncedEffectiveCustomTitleAndWebsite.get().website).value_or("");
    if (siteHost.empty()) return std::nullopt;
    // The name the site is known by, asked afresh (a cached answer may be from before it was known).
    const auto store = accountStore();
    if (const auto provider = store ? store->websiteNameProvider() : nullptr)
        if (auto name = provider->knownWebsiteNameForDomain(siteHost, /*allowCachingResult=*/false)) return name;
    return siteHost;
}

// A website equal to the suggested domain was prefilled and does not count, nor does an emptied
// website field. For an app the field starts empty, so any website counts. The password counts
// once its field has had the focus, since its text alone cannot tell typed from prefilled.
bool VXAddAccountModel::hasEnteredData() const {
    if (!titleInput.get().empty() || !usernameInput.get().empty() || didFocusPasswordField.get()) return true;
    const std::string website = websiteInput.get();
    if (!website.empty() && website != configuration_.suggestedDomain) return true;
    return !notesInput.get().empty();
}

void VXAddAccountModel::setUsernameInput(std::string value) {
    // A change reaches refreshUserNameSuggestions() through the observer; an equal value does not.
    if (usernameInput.get() == value) {
        refreshUserNameSuggestions();
        return;
    }
    usernameInput.set(std::move(value));
}

void VXAddAccountModel::refreshUserNameSuggestions() {
    auto provider = services_.suggestedUserProvider;
    if (!provider) {
        auto store = accountStore();
        if (!store || !store->savedAccountStore()) return;
        // Built on first need and kept in services_ for later calls. When there is no store,
        // nothing is kept and the next call tries again.
        provider = services_.suggestedUserProvider = XJSuggestedUserProvider::makeWithStore(store->savedAccountStore());
    }
    std::weak_ptr<VXAddAccountModel> weak = weak_from_this();
    provider->suggestedUsersOfType(XJSuggestedUserTypeAll, usernameInput.get(), kSuggestionLimit,
                                   [weak](std::vector<XJSuggestedUserPtr> users) {
                                       std::vector<std::string> values;
                                       for (const auto& user : users)
                                           if (user && user->usageFrequency() >= kMinimumSuggestionUsage) values.push_back(user->value());
                                       // The values are extracted first, and the observable is
                                       // written only on the main queue. The model may be gone by
                                       // then, in which case the answer is dropped.
                                       onMain([weak, values = std::move(values)] {
                                           if (auto self = weak.lock()) self->userNameSuggestions.set(values);
                                       });
                                   });
}

VXSaveAccountRequest VXAddAccountModel::makeSaveAccountRequest() const {
    auto [customTitle, website] = effectiveCustomTitleAndWebsite();
    std::optional<std::string> appURLString;
    if (auto appURL = KRTSavedAccountAppURL::appURLForURLString(configuration_.suggestedDomain)) {
        // A typed title wins over the app's name. The website is passed on as well, so an app
        // account can carry both its app URL and a typed site.
        if (customTitle.empty()) customTitle = KRTSavedAccountAppURL::appNameFromAppURL(*appURL).value_or("");
        appURLString = configuration_.suggestedDomain;
    }
    return VXSaveAccountRequest{usernameInput.get(), passwordInput.get(), website,       notesInput.get(),
                                customTitle,         groupID.get(),       appURLString};
}

std::shared_ptr<KRTSavedAccountChangeRequest> VXAddAccountModel::makeChangeRequest(const KRTSavedAccountPtr& account) const {
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(account);
    request->password = passwordInput.get();
    // Existing notes are never overwritten.
    const bool accountHasNotes = account && account->notesEntry() && !account->notesEntry()->empty();
    // Typed notes are left out of the request when the account already has some. performSave()
    // therefore does not offer the update when both sides have notes.
    if (!notesInput.get().empty() && !accountHasNotes) request->notesEntry = notesInput.get();
    return request;
}

void VXAddAccountModel::save(bool confirmingIfNeeded, std::function<void(SaveOutcome)> completion) {
    if (confirmingIfNeeded) {
        const auto [customTitle, website] = effectiveCustomTitleAndWebsite();
        const bool isApp = KRTSavedAccountAppURL::isAppURLString(configuration_.suggestedDomain);
        // Assigned every time, so a stale question never lingers.
        newAccountConfirmationDialogConfiguration.set(Dialog::make(customTitle, website, usernameInput.get(), isApp));
        // A question ends this call before anything is submitted. Agreeing to it leads to a new
        // call with confirmingIfNeeded false, which skips this block.
        if (newAccountConfirmationDialogConfiguration.get()) {
            if (completion) completion(SaveOutcome::notSaved);
            return;
        }
    }
    // Set before the store is asked, so that Save is already disabled while the write is pending.
    // A refusal or a failed write resets it. The strong capture keeps the model alive until the
    // outcome is known.
    accountWasSubmitted.set(true);
    performSave([self = shared_from_this(), completion](bool saved) {
        if (!saved) self->accountWasSubmitted.set(false);
        if (completion) completion(saved ? SaveOutcome::saved : SaveOutcome::notSaved);
    });
}

void VXAddAccountModel::performSave(std::function<void(bool)> completion) {
    auto store = accountStore();
    if (!store) {
        KRTLog::vorerodid().error("Could not save the new account: there is no account store.", {});
        return completion(false);
    }
    const auto request = makeSaveAccountRequest();
    if (auto refused = store->canSaveAccount(request); !refused) {
        const outside::Error& error = refused.error();
        // Codes of another domain have no meaning in this enum, so such errors leave before the
        // cast, without an alert.
        if (error.domain != KRTSavedAccountStoreSaveUserErrorDomain) return completion(false);
        const auto code = static_cast<KRTSavedAccountStoreSaveUserErrorCode>(error.code);
        if (code == KRTSavedAccountStoreSaveUserErrorCode::ExistingAccount) {
            // The store names the conflicting account by its unique identifier, not by the record
            // itself: an error is logged and may cross processes, and the record holds the
            // password. The account is read from the store by that identifier.
            KRTSavedAccountPtr conflicting;
            const auto found = error.userInfo.find(KRTSavedAccountStoreConflictingSavedAccountKey);
            const std::string* id = found != error.userInfo.end() ? found->second.asString() : nullptr;
            if (id && store->savedAccountStore()) conflicting = store->savedAccountStore()->savedAccountForUniqueIdentifier(*id);
            const bool bothHaveNotes = !notesInput.get().empty() && conflicting && conflicting->notesEntry() &&
                                       !conflicting->notesEntry()->empty();
            // The update is offered only if the account was found, no typed notes would be dropped
            // and the store permits the change. In all other cases control falls through to the
            // alert with the same code.
            if (conflicting && !bothHaveNotes && store->canChangeSavedAccount(*makeChangeRequest(conflicting))) {
                newAccountConfirmationDialogConfiguration.set(
                    Dialog{Dialog::ConflictingAccount{conflicting}, std::nullopt, std::nullopt, std::nullopt});
                return completion(false);
            }
        }
        canSaveUserAlertConfiguration.set(
            VXInvalidAccountAlertConfiguration{code, host(effectiveCustomTitleAndWebsite().website).value_or(""), usernameInput.get()});
        return completion(false);
    }
    // Built again from the current inputs: nothing can change them between the check and here.
    store->saveAccount(makeSaveAccountRequest(), [weak = weak_from_this(), completion](std::optional<VXAccount> account) {
        auto self = weak.lock();
        if (!account) {
            // A failed write is not a saved account: the sheet stays open and Save works again.
            KRTLog::vorerodid().error("The new account could not be saved.", {});
            return completion(false);
        }
        // The model's own completion is told before the caller of save(), whose callback closes
        // the sheet.
        if (self && self->completion) self->completion(true);
        completion(true);
    });
}

void VXAddAccountModel::updateExistingAccount(const KRTSavedAccountPtr& account) {
    // Unlike save(), this path does not reset the flag, so Save stays disabled while the sheet
    // closes.
    accountWasSubmitted.set(true);
    if (auto store = accountStore()) store->changeSavedAccount(makeChangeRequest(account));
    if (completion) completion(true);
}

void VXAddAccountModel::createMaskmailAddress(std::optional<std::string> hostWindow, std::function<void()> completion) {
    // The view disables the user name row while this is true, so the callback below has to clear
    // it whether or not an address came.
    isMaskmailSheetPresented.set(true);
    const auto siteHost = host(effectiveCustomTitleAndWebsite().website);
    VXMaskmailManager::shared().createMaskmail(
        siteHost.value_or(""), std::move(hostWindow), [weak = weak_from_this(), completion](std::optional<std::string> address) {
            if (auto self = weak.lock()) {
                // Without an address the field is cleared, which also removes the marker text the
                // view put there; if it stayed, it could be saved as the user name.
                self->setUsernameInput(address.value_or(""));
                self->isMaskmailSheetPresented.set(false);
            }
            if (completion) completion();
        });
}
