// g++ 12 warns falsely about the inlined move of an optional context cleared through a
// binding; the warning is off for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Lockwell/Links/VXHandleInboundSharableAccount.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXRunningProgram.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;
using outside::log::Priv;

namespace {

// The saved account must have both a domain and a user, while a value missing from the shared one
// counts as empty. A saved account with user "" thus matches a shared one without a user, but a
// saved account with no user matches nothing.
bool sameSiteAndUser(const KRTSavedAccount& saved, const XJSharablePassword& shared) {
    return saved.highLevelDomain() && *saved.highLevelDomain() == shared.highLevelDomain().value_or("") && saved.user() &&
           *saved.user() == shared.username().value_or("");
}

// The shareable password as its log lines name it: its site and user name, and whether it
// carries a passkey; never its password or key material, whatever the log's debug switch.
std::string describe(const XJSharablePassword& shared) {
    return "<XJSharablePassword highLevelDomain=" + shared.highLevelDomain().value_or("") + " username=" + shared.username().value_or("") +
           (shared.passkeyCredential() ? " passkey" : "") + ">";
}

}  // namespace

// Each path through here reports to completion, which must not be empty because it is called
// unchecked; didSave may be empty and runs before it. An account without credential data is
// refused, one without a conflict is saved, and one in conflict is accepted only if the same
// password is already stored.
void VXSharableAccountImporter::importAccount(const std::shared_ptr<XJSharablePassword>& account, DidSave didSave,
                                              std::function<void(std::optional<VXImportSharableAccountError>)> completion) const {
    if (!account->hasAnyCredentialData()) {
        completion(VXImportSharableAccountError::invalidAccount);
        return;
    }
    if (!account->hasPasswordWithConflicts(store_)) {
        // The callbacks are captured by value and the importer itself is not, so the handler still
        // works when the temporary importer that started the save is gone.
        account->saveToVaultringWithCompletionHandler([didSave, completion](KRTSavedAccountPtr saved) {
            if (!saved) {
                completion(VXImportSharableAccountError::invalidAccount);
                return;
            }
            if (didSave) didSave(VXAccount(saved));
            completion(std::nullopt);
        }, store_);
        return;
    }
    // If the site, user and password all agree with a saved account, there is nothing to ask the
    // user, and only a passkey may have to be merged into it. Both passwords must be present, so
    // two missing ones don't count as equal.
    for (const auto& saved : store_->savedAccounts()) {
        if (sameSiteAndUser(*saved, *account) && saved->password() && account->password() && *saved->password() == *account->password()) {
            account->savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(saved, nullptr, store_);
            if (didSave) didSave(VXAccount(saved));
            completion(std::nullopt);
            return;
        }
    }
    // Nothing has been written on this path. The caller asks the user first, and
    // updateExistingAccount then makes the change.
    completion(VXImportSharableAccountError::passwordConflicts);
}

// Changes the first saved account with the same site and user. True means that one was found and
// the change was requested, not that it has been written: the result of the write reaches only the
// handlers below.
bool VXSharableAccountImporter::updateExistingAccount(const std::shared_ptr<XJSharablePassword>& account, const DidSave& didSave) const {
    for (const auto& saved : store_->savedAccounts()) {
        if (!sameSiteAndUser(*saved, *account)) continue;
        auto change = std::make_shared<KRTSavedAccountChangeRequest>();
        change->setSavedAccount(saved);
        change->user = account->username().value_or("");
        change->password = account->password().value_or("");
        // The save action hears of the account as stored once the change (and the passkey's
        // merge) are written, on the main queue.
        store_->changeSavedAccountWithRequest(change, [store = store_, account, saved, didSave](KRTSavedAccountPtr changed) {
            const auto target = changed ? changed : saved;
            // The steps are nested because the passkey has to be merged into the changed account,
            // and didSave should see the result of both. The store is captured so that it lives
            // until the last step.
            account->savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(target, [store, target, didSave](KRTSavedAccountPtr) {
                // Read again by its identifier to pick up what the merge stored. If the store no
                // longer finds it, the account from the step before is reported instead.
                auto current = store->savedAccountForUniqueIdentifier(target->uniqueIdentifier());
                outside::dispatch::Queue::main()->async([account = current ? current : target, didSave] {
                    if (didSave) didSave(VXAccount(account));
                });
            }, store);
        });
        return true;
    }
    // Reached when no saved account fits any more, for example because it was deleted while the
    // question was on screen.
    KRTLog::vorerodid().error("Failed to find matching saved account while attempting to save sharable account with password conflicts: {}",
                              {Priv(describe(*account))});
    return false;
}

// A passkey decides the wording: an account that carries both a passkey and a password gets the
// passkey text. Each variant is looked up as a whole sentence.
std::string VXSharableAccountImporter::invalidAccountText(const XJSharablePassword& account, bool insideBrowser) {
    const bool passkey = account.passkeyCredential().has_value();
    if (insideBrowser) {
        return KRTLookUpLocalizedString(passkey ? "Lumora could not save the passkey you were sent with Driftpass."
                                                : "Lumora could not save the password you were sent with Driftpass.");
    }
    return KRTLookUpLocalizedString(passkey ? "Tallykeep could not save the passkey you were sent with Driftpass."
                                            : "Tallykeep could not save the password you were sent with Driftpass.");
}

// The user name fills the first placeholder and the site the second, so ada on example.com reads:
// You already have a saved password for “ada” on “example.com”. If the format can't be filled, it
// is shown as it stands rather than leaving the alert without a text.
std::string VXSharableAccountImporter::conflictText(const XJSharablePassword& account) {
    const std::string format = KRTLookUpLocalizedString("You already have a saved password for “%@” on “%@”. Do you want to update it?");
    auto filled = outside::formatLocalized(format, {outside::Value(account.username().value_or("")), outside::Value(account.highLevelDomain().value_or(""))});
    return filled ? *filled : format;
}

namespace {

// The presence of either presents its alert.
struct VXInvalidSharableAccountAlertConfiguration {
    // Equality compares the pointers, so two objects with the same contents count as different.
    // The reference also keeps the account alive for the alert after the inbound context has been
    // cleared.
    std::shared_ptr<XJSharablePassword> sharableAccount;
    friend bool operator==(const VXInvalidSharableAccountAlertConfiguration&, const VXInvalidSharableAccountAlertConfiguration&) = default;
};
struct VXSharableAccountConflictsAlertConfiguration {
    std::shared_ptr<XJSharablePassword> sharableAccount;
    friend bool operator==(const VXSharableAccountConflictsAlertConfiguration&, const VXSharableAccountConflictsAlertConfiguration&) = default;
};

// Lets an alert that wants a bool be driven by an optional configuration. Writing false clears the
// configuration; writing true does nothing, since there would be no account to show.
template <class Configuration>
Binding<bool> presenting(State<std::optional<Configuration>> configuration) {
    return Binding<bool>([configuration] { return configuration.get().has_value(); },
                         [configuration](bool on) {
                             if (!on) configuration.set(std::nullopt);
                         });
}

// Wraps the content so that an account arriving in the context is imported and any failure is
// shown as an alert. The context holds an account only until its import has reported; from then on
// the two alert configurations carry it. The import can be started by a new account, by the store
// becoming available or by the view appearing, whichever comes when both are there.
struct VXHandleInboundSharableAccountViewModifier {
    Element content;
    Binding<std::optional<VXInboundSharableAccountContext>> sharableAccountContext;
    std::function<void(const VXAccount&)> didSaveAccountAction;

    Element body(Context& cx) const {
        const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
        auto invalidSharableAccountAlertConfiguration =
            cx.state<std::optional<VXInvalidSharableAccountAlertConfiguration>>("invalidSharableAccountAlertConfiguration", std::nullopt);
        auto sharableAccountConflictsAlertConfiguration =
            cx.state<std::optional<VXSharableAccountConflictsAlertConfiguration>>("sharableAccountConflictsAlertConfiguration", std::nullopt);
        const bool insideBrowser = vxRunsInsideBrowser();

        const auto accounts = accountStore.get();
        auto store = accounts ? accounts->savedAccountStore() : nullptr;
        auto startImport = [context = sharableAccountContext, didSave = didSaveAccountAction, store,
                            invalid = invalidSharableAccountAlertConfiguration, conflicts = sharableAccountConflictsAlertConfiguration] {
            // Read when the import starts, not when the body is built. Clearing the context
            // changes the watched identity and calls this once more, and that call finds nothing
            // and returns.
            const auto pending = context.get();
            if (!pending || !pending->sharableAccount) return;
            if (!store) {
                // Nothing to save into yet: the account stays pending rather than being lost.
                KRTLog::vorerodid().error("No account store to import the sharable account into");
                return;
            }
            auto account = pending->sharableAccount;
            KRTLog::vorerodid().info("Received sharable account: {}", {Priv(describe(*account))});
            VXSharableAccountImporter(store).importAccount(account, didSave, [context, account, invalid, conflicts](auto error) {
                // After a success the error is empty and neither line applies. A failure puts the
                // account into one alert's configuration before the context lets go of it.
                if (error == VXImportSharableAccountError::passwordConflicts) conflicts.set(VXSharableAccountConflictsAlertConfiguration{account});
                if (error == VXImportSharableAccountError::invalidAccount) invalid.set(VXInvalidSharableAccountAlertConfiguration{account});
                // Cleared on success and failure alike, so that the view appearing again later
                // does not import the same account a second time.
                context.set(std::nullopt);
            });
        };

        const auto pending = sharableAccountContext.get();
        // Watches which account is pending, not what it contains: zero stands for none, and a
        // different identity counts as a new arrival.
        const std::uintptr_t pendingIdentity = pending ? reinterpret_cast<std::uintptr_t>(pending->id()) : std::uintptr_t{0};
        const auto invalid = invalidSharableAccountAlertConfiguration.get();
        const auto conflicts = sharableAccountConflictsAlertConfiguration.get();
        std::shared_ptr<XJSharablePassword> conflictingAccount = conflicts ? conflicts->sharableAccount : nullptr;
        // The Update action holds its own reference to the account, so it does not depend on
        // whether the alert clears its configuration before or after the action runs. Cancel needs
        // no work of its own, since dismissing the alert through its binding clears the
        // configuration.
        std::vector<Element> conflictActions{
            Button(KRTLookUpLocalizedString("Cancel"), [] {}, ButtonRole::cancel),
            Button(KRTLookUpLocalizedString("Update"),
                   [store, conflictingAccount, didSave = didSaveAccountAction] {
                       if (conflictingAccount) VXSharableAccountImporter(store).updateExistingAccount(conflictingAccount, didSave);
                   }),
        };
        // An account that waited for the store is imported once there is one.
        const auto storeIdentity = reinterpret_cast<std::uintptr_t>(store.get());
        // Appearance is covered as well as the two changes, for an account that was already
        // waiting before this view was shown. Both alerts are always attached, so each needs some
        // title while it has nothing to present; "?" fills that place, and its binding then reads
        // false.
        return content.onChange<std::uintptr_t>(pendingIdentity, [startImport](const std::uintptr_t&, const std::uintptr_t&) { startImport(); })
            .onChange<std::uintptr_t>(storeIdentity, [startImport](const std::uintptr_t&, const std::uintptr_t&) { startImport(); })
            .onAppear(startImport)
            .alert(invalid ? VXSharableAccountImporter::invalidAccountText(*invalid->sharableAccount, insideBrowser) : std::string("?"),
                   presenting(invalidSharableAccountAlertConfiguration), {})
            .alert(conflicts ? VXSharableAccountImporter::conflictText(*conflicts->sharableAccount) : std::string("?"),
                   presenting(sharableAccountConflictsAlertConfiguration), std::move(conflictActions));
    }
};

}  // namespace

// The binding must be writable back to its source, as the import sets it to nullopt when it has
// finished. didSaveAccountAction may be empty.
Element handleInboundSharableAccount(Element content, Binding<std::optional<VXInboundSharableAccountContext>> context,
                                     std::function<void(const VXAccount&)> didSaveAccountAction) {
    return VXHandleInboundSharableAccountViewModifier{std::move(content), std::move(context), std::move(didSaveAccountAction)};
}
