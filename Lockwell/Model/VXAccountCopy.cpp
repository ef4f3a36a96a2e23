// What each copy command of an account copies, and its menu title.
#include "Lockwell/Model/VXAccount.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace {

// True when the two masks share at least one bit, so other credential types on the same record
// don't matter.
bool has(KRTSavedAccountCredentialTypes types, KRTSavedAccountCredentialTypes bit) { return (types & bit) != 0; }

// The address a sign-in-service account copies for its user name: its private forwarding
// address, else its owner's e-mail. Only an account that is nothing but the sign-in record has one.
struct SignInAddress {
    std::string address;
    // Chooses only the menu title in copyTitle(); copyValue() copies the address the same way in
    // both cases.
    bool isForwardingAddress;
};
std::optional<SignInAddress> signInAddress(const VXAccount& account) {
    auto signIn = account.signInWithZanticAccount();
    if (!signIn) return std::nullopt;
    // Clears the sign-in bit and looks for what is left. An account that also has another
    // credential stops here, and copyValue() goes on to its plain user name.
    if ((account.credentialTypes() & ~KRTSavedAccountCredentialTypeSignInWithZantic) != 0) return std::nullopt;
    if (signIn->privateEmail) return SignInAddress{*signIn->privateEmail, true};
    if (signIn->accountOwnerPrimaryEmail) return SignInAddress{*signIn->accountOwnerPrimaryEmail, false};
    return std::nullopt;
}

// Demonstration data has no record, so a null pointer answers false and callers need no check of
// their own.
bool isRecoveryKey(const KRTSavedAccount* record) {
    return record && has(record->credentialTypes(), KRTSavedAccountCredentialTypeDiskwardRecoveryKey);
}

}  // namespace

std::optional<VXAccountCopyValue> VXAccount::copyValue(VXAccountCopyMember member) const {
    return copyValue(member, outside::dispatch::wallNow());
}

// The switch has no default; every case returns by itself, and `now` matters only to the
// verification code.
std::optional<VXAccountCopyValue> VXAccount::copyValue(VXAccountCopyMember member, outside::Date now) const {
    switch (member) {
    case VXAccountCopyMember::password: {
        auto value = password();
        if (!value || value->empty()) return std::nullopt;
        return VXAccountCopyValue{*value, true};
    }
    case VXAccountCopyMember::verificationCode: {
        auto generator = totpGenerator();
        if (!generator) return std::nullopt;
        auto code = generator->codeForDate(now);
        if (!code) return std::nullopt;
        return VXAccountCopyValue{*code, true};
    }
    case VXAccountCopyMember::website: {
        // Demonstration data holds a plain string and a record an optional one; both come down to
        // an empty string when there is no website.
        auto domain = mockData() ? mockData()->userVisibleDomain : userVisibleDomain().value_or("");
        if (domain.empty()) return std::nullopt;
        return VXAccountCopyValue{domain, false};
    }
    case VXAccountCopyMember::userName: {
        // Comes before the record checks below, so a pure sign-in account with an address is
        // answered whatever its type mask or stored user name.
        if (auto address = signInAddress(*this)) return VXAccountCopyValue{address->address, false};
        const KRTSavedAccount* record = savedAccountRecord();
        if (isRecoveryKey(record)) return std::nullopt;
        auto user = userName();
        if (!user) return std::nullopt;
        // Passes only masks made of the two lowest bits: 1, 2 and 3 go on, while 4 or 5 yields
        // nothing, even though 5 also has the lowest bit. Demonstration data skips this check.
        if (record && record->credentialTypes() > 3) return std::nullopt;
        if (record && record->userIsNeverSaveMarker()) return std::nullopt;
        return VXAccountCopyValue{*user, false};
    }
    }
    return std::nullopt;
}

std::string VXAccount::copyTitle(VXAccountCopyMember member) const {
    switch (member) {
    case VXAccountCopyMember::userName:
        // Uses the same lookup as copyValue(), so the title names the kind of address that would
        // be copied.
        if (auto address = signInAddress(*this)) return VXLocalizedString(address->isForwardingAddress ? "Copy Maskmail" : "Copy Email");
        return VXLocalizedString("Copy User Name", "Copy User Name (from context menu/menu bar item)");
    case VXAccountCopyMember::password:
        // Only the title differs for a recovery key; copyValue() takes its text from password() as
        // for other accounts.
        if (isRecoveryKey(savedAccountRecord())) {
            return VXLocalizedString("Copy Recovery Key", "Copy Recovery Key (from context menu/menu bar item)");
        }
        return VXLocalizedString("Copy Password", "Copy Password (from context menu/menu bar item)");
    case VXAccountCopyMember::verificationCode:
        return VXLocalizedString("Copy Code");
    case VXAccountCopyMember::website:
        return VXLocalizedString("Copy Website");
    }
    return {};
}
