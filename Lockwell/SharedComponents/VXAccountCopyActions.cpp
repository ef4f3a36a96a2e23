#include "Lockwell/SharedComponents/VXAccountCopyActions.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/UI/Pasteboard.h"

namespace {

std::string localized(std::string_view english, std::optional<std::string_view> key = std::nullopt) {
    auto bundle = outside::Bundle::named("Lockwell");
    if (!bundle) return std::string(english);
    return bundle->localizedString(key.value_or(english), english);
}

bool has(KRTSavedAccountCredentialTypes types, KRTSavedAccountCredentialTypes bit) { return (types & bit) != 0; }

// The address a sign-in-service account copies for its user name: its private forwarding
// address, else its owner's e-mail. Only an account that is nothing but the sign-in record has one.
struct SignInAddress {
    std::string address;
    bool isForwardingAddress;
};
std::optional<SignInAddress> signInAddress(const VXAccount& account) {
    auto signIn = account.signInWithZanticAccount();
    if (!signIn) return std::nullopt;
    if ((account.credentialTypes() & ~KRTSavedAccountCredentialTypeSignInWithZantic) != 0) return std::nullopt;
    if (signIn->privateEmail) return SignInAddress{*signIn->privateEmail, true};
    if (signIn->accountOwnerPrimaryEmail) return SignInAddress{*signIn->accountOwnerPrimaryEmail, false};
    return std::nullopt;
}

}  // namespace

namespace VXAccountCopyActions {

std::optional<VXAccountCopyValue> copyValue(const VXAccount& account, VXAccountCopyMember member, outside::Date now) {
    switch (member) {
    case VXAccountCopyMember::password: {
        auto password = account.password();
        if (!password || password->empty()) return std::nullopt;
        return VXAccountCopyValue{*password, true};
    }
    case VXAccountCopyMember::verificationCode: {
        auto generator = account.totpGenerator();
        if (!generator) return std::nullopt;
        auto code = generator->codeForDate(now);
        if (!code) return std::nullopt;
        return VXAccountCopyValue{*code, true};
    }
    case VXAccountCopyMember::website: {
        auto domain = account.mockData() ? account.mockData()->userVisibleDomain : account.userVisibleDomain().value_or("");
        if (domain.empty()) return std::nullopt;
        return VXAccountCopyValue{domain, false};
    }
    case VXAccountCopyMember::userName: {
        if (auto address = signInAddress(account)) return VXAccountCopyValue{address->address, false};
        auto record = account.savedAccount();
        if (record && has(record->credentialTypes(), KRTSavedAccountCredentialTypeDiskwardRecoveryKey)) return std::nullopt;
        auto user = account.userName();
        if (!user) return std::nullopt;
        if (record && record->credentialTypes() > 3) return std::nullopt;
        if (record && record->userIsNeverSaveMarker()) return std::nullopt;
        return VXAccountCopyValue{*user, false};
    }
    }
    return std::nullopt;
}

bool canCopy(const VXAccount& account, VXAccountCopyMember member, outside::Date now) {
    if (member == VXAccountCopyMember::verificationCode) return account.totpGenerator() != nullptr;
    return copyValue(account, member, now).has_value();
}

std::string copyTitle(const VXAccount& account, VXAccountCopyMember member) {
    switch (member) {
    case VXAccountCopyMember::userName:
        if (auto address = signInAddress(account)) return localized(address->isForwardingAddress ? "Copy Maskmail" : "Copy Email");
        return localized("Copy User Name", "Copy User Name (from context menu/menu bar item)");
    case VXAccountCopyMember::password: {
        auto record = account.savedAccount();
        if (record && has(record->credentialTypes(), KRTSavedAccountCredentialTypeDiskwardRecoveryKey)) {
            return localized("Copy Recovery Key", "Copy Recovery Key (from context menu/menu bar item)");
        }
        return localized("Copy Password", "Copy Password (from context menu/menu bar item)");
    }
    case VXAccountCopyMember::verificationCode:
        return localized("Copy Code");
    case VXAccountCopyMember::website:
        return localized("Copy Website");
    }
    return {};
}

void copy(const VXAccount& account, VXAccountCopyMember member) {
    auto value = copyValue(account, member, outside::dispatch::wallNow());
    if (!value) return;
    hz_writeString(VXPasteboard::general().platformPasteboard(), value->text, value->isSensitive);
}

}  // namespace VXAccountCopyActions
