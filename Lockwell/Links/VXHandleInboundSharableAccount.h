// Imports an account another device sent (already decrypted by the root model into a
// pending context): saves it, merges it into an identical saved account, or asks whether an
// existing account for the same user and site should be updated; explains one that cannot be
// saved. The pending value is cleared once its import ran, whatever the outcome.
//
// Logs never carry the shared account (it holds a password): only its site, marked private.
//
// Main queue only; saving completes on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"
#include "Plinthor/Sharing/XJSharablePassword.h"

class KRTSavedAccountStore;

// Equal, and hashed alike, by the shareable password's own equality and hash; identified by
// the shareable password object itself.
struct VXInboundSharableAccountContext {
    std::shared_ptr<XJSharablePassword> sharableAccount;
    const XJSharablePassword* id() const { return sharableAccount.get(); }
    friend bool operator==(const VXInboundSharableAccountContext& a, const VXInboundSharableAccountContext& b) {
        return a.sharableAccount == b.sharableAccount || (a.sharableAccount && b.sharableAccount && a.sharableAccount->isEqual(*b.sharableAccount));
    }
};

template <>
struct std::hash<VXInboundSharableAccountContext> {
    std::size_t operator()(const VXInboundSharableAccountContext& context) const noexcept {
        return context.sharableAccount ? context.sharableAccount->hash() : 0;
    }
};

enum class VXImportSharableAccountError { invalidAccount, passwordConflicts };

// The import and the update, apart from the view.
class VXSharableAccountImporter {
public:
    using DidSave = std::function<void(const VXAccount&)>;

    explicit VXSharableAccountImporter(std::shared_ptr<KRTSavedAccountStore> store) : store_(std::move(store)) {}

    // The completion gets nothing after a save, merge or update, else the reason.
    void importAccount(const std::shared_ptr<XJSharablePassword>& account, DidSave didSave,
                       std::function<void(std::optional<VXImportSharableAccountError>)> completion) const;
    // Gives the saved account for the same site and user the shared password; false (and a
    // log line) when there is none.
    bool updateExistingAccount(const std::shared_ptr<XJSharablePassword>& account, const DidSave& didSave) const;

    static std::string invalidAccountText(const XJSharablePassword& account, bool insideBrowser);
    static std::string conflictText(const XJSharablePassword& account);

private:
    std::shared_ptr<KRTSavedAccountStore> store_;
};

// `content` with the import installed over the pending value.
outside::ui::Element handleInboundSharableAccount(outside::ui::Element content,
                                                  outside::ui::Binding<std::optional<VXInboundSharableAccountContext>> context,
                                                  std::function<void(const VXAccount&)> didSaveAccountAction);
