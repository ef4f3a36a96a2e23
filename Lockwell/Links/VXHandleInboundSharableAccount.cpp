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

void VXSharableAccountImporter::importAccount(const std::shared_ptr<XJSharablePassword>& account, DidSave didSave,
                                              std::function<void(std::optional<VXImportSharableAccountError>)> completion) const {
    if (!account->hasAnyCredentialData()) {
        completion(VXImportSharableAccountError::invalidAccount);
        return;
    }
    if (!account->hasPasswordWithConflicts(store_)) {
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
    for (const auto& saved : store_->savedAccounts()) {
        if (sameSiteAndUser(*saved, *account) && saved->password() && account->password() && *saved->password() == *account->password()) {
            account->savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(saved, nullptr, store_);
            if (didSave) didSave(VXAccount(saved));
            completion(std::nullopt);
            return;
        }
    }
    completion(VXImportSharableAccountError::passwordConflicts);
}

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
            account->savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(target, [store, target, didSave](KRTSavedAccountPtr) {
                auto current = store->savedAccountForUniqueIdentifier(target->uniqueIdentifier());
                outside::dispatch::Queue::main()->async([account = current ? current : target, didSave] {
                    if (didSave) didSave(VXAccount(account));
                });
            }, store);
        });
        return true;
    }
    KRTLog::vorerodid().error("Failed to find matching saved account while attempting to save sharable account with password conflicts: {}",
                              {Priv(describe(*account))});
    return false;
}

std::string VXSharableAccountImporter::invalidAccountText(const XJSharablePassword& account, bool insideBrowser) {
    const bool passkey = account.passkeyCredential().has_value();
    if (insideBrowser) {
        return KRTLookUpLocalizedString(passkey ? "Lumora could not save the passkey you were sent with Driftpass."
                                                : "Lumora could not save the password you were sent with Driftpass.");
    }
    return KRTLookUpLocalizedString(passkey ? "Tallykeep could not save the passkey you were sent with Driftpass."
                                            : "Tallykeep could not save the password you were sent with Driftpass.");
}

std::string VXSharableAccountImporter::conflictText(const XJSharablePassword& account) {
    const std::string format = KRTLookUpLocalizedString("You already have a saved password for “%@” on “%@”. Do you want to update it?");
    auto filled = outside::formatLocalized(format, {outside::Value(account.username().value_or("")), outside::Value(account.highLevelDomain().value_or(""))});
    return filled ? *filled : format;
}

namespace {

struct VXHandleInboundSharableAccountView {
    Element content;
    Binding<std::optional<VXInboundSharableAccountContext>> context;
    std::function<void(const VXAccount&)> didSaveAccountAction;

    Element body(Context& cx) const {
        const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
        auto invalid = cx.state<std::shared_ptr<XJSharablePassword>>("invalidSharableAccountAlertConfiguration", nullptr);
        auto conflicts = cx.state<std::shared_ptr<XJSharablePassword>>("sharableAccountConflictsAlertConfiguration", nullptr);
        const bool insideBrowser = vxRunsInsideBrowser();

        const auto accounts = accountStore.get();
        auto store = accounts ? accounts->savedAccountStore() : nullptr;
        auto startImport = [context = context, didSave = didSaveAccountAction, store, invalid, conflicts] {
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
                if (error == VXImportSharableAccountError::passwordConflicts) conflicts.set(account);
                if (error == VXImportSharableAccountError::invalidAccount) invalid.set(account);
                context.set(std::nullopt);
            });
        };

        const auto pending = context.get();
        const std::uintptr_t pendingIdentity =
            pending ? reinterpret_cast<std::uintptr_t>(pending->sharableAccount.get()) : std::uintptr_t{0};
        auto invalidAccount = invalid.get();
        auto conflictingAccount = conflicts.get();
        auto invalidPresented = Binding<bool>([invalid] { return invalid.get() != nullptr; },
                                              [invalid](bool on) {
                                                  if (!on) invalid.set(nullptr);
                                              });
        auto conflictsPresented = Binding<bool>([conflicts] { return conflicts.get() != nullptr; },
                                                [conflicts](bool on) {
                                                    if (!on) conflicts.set(nullptr);
                                                });
        std::vector<Element> conflictActions{
            Button(KRTLookUpLocalizedString("Cancel"), [] {}, ButtonRole::cancel),
            Button(KRTLookUpLocalizedString("Update"),
                   [store, conflictingAccount, didSave = didSaveAccountAction] {
                       if (conflictingAccount) VXSharableAccountImporter(store).updateExistingAccount(conflictingAccount, didSave);
                   }),
        };
        // An account that waited for the store is imported once there is one.
        const auto storeIdentity = reinterpret_cast<std::uintptr_t>(store.get());
        return content.onChange<std::uintptr_t>(pendingIdentity, [startImport](const std::uintptr_t&, const std::uintptr_t&) { startImport(); })
            .onChange<std::uintptr_t>(storeIdentity, [startImport](const std::uintptr_t&, const std::uintptr_t&) { startImport(); })
            .onAppear(startImport)
            .alert(invalidAccount ? VXSharableAccountImporter::invalidAccountText(*invalidAccount, insideBrowser) : std::string("?"),
                   invalidPresented, {})
            .alert(conflictingAccount ? VXSharableAccountImporter::conflictText(*conflictingAccount) : std::string("?"),
                   conflictsPresented, std::move(conflictActions));
    }
};

}  // namespace

Element handleInboundSharableAccount(Element content, Binding<std::optional<VXInboundSharableAccountContext>> context,
                                     std::function<void(const VXAccount&)> didSaveAccountAction) {
    return VXHandleInboundSharableAccountView{std::move(content), std::move(context), std::move(didSaveAccountAction)};
}
