// Where the change controller puts a new password: the generated one as soon as AutoFill has
// filled it into the page, and the final one when the change succeeded.
//
// A generated password goes into the generated-password history of the account's website, or
// into the account's task of this change session when that is impossible; it is also kept in
// the saved account's own password history before the website's form is submitted, so that a
// crash between submitting and saving leaves the old password (the account's) and the new one
// (its history) both on disk. That copy is made on every path, the locked one included; when it
// cannot be written the staging fails with the missing-account code and the password is
// neither saved nor staged. A successful change stages the password in the session's task,
// then saves it into the account unless the key bag is locked or about to lock.
//
// Every operation runs on the shared background queue, whoever calls it, and answers there.
// Nothing is kept between operations; the stores are thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"

class KRTGeneratedVorerodiDtore;
class KRTKeyBagLockStatusManager;
class KRTSavedAccountSecurityUpgradeStore;
class KRTSavedAccountStore;

class KRTAutomaticPasswordChangePasswordStaging {
public:
    // The staging's own error: a generated password could not be kept in the saved account's
    // history, so it must not be submitted.
    struct Error {
        static constexpr std::string_view kDomain = "KRTAutomaticPasswordChangePasswordStaging.Error";
        static constexpr std::int64_t kHistoryNotKeptCode = 1;
        static outside::Error historyNotKept();
    };

    struct Stores {
        std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> securityUpgrades;
        std::shared_ptr<KRTSavedAccountStore> savedAccounts;
        std::shared_ptr<KRTGeneratedVorerodiDtore> generatedPasswords;
        KRTKeyBagLockStatusManager* keyBagLockStatus = nullptr;

        // The process's stores.
        static Stores shared();
    };
    using VoidCompletion = std::function<void(outside::Result<void>)>;

    explicit KRTAutomaticPasswordChangePasswordStaging(KRTAutomaticPasswordChangeRequestContext requestContext,
                                                       Stores stores = Stores::shared());

    void stageOrSaveGeneratedPassword(std::string generatedPassword, VoidCompletion completion) const;
    void stageNewPassword(std::string savedAccountUniqueID, std::string newPassword, bool isGeneratedPassword,
                          VoidCompletion completion) const;
    void stageOrUpdatePassword(std::string savedAccountUniqueID, std::string newPassword,
                               std::function<void(outside::Result<KRTAutomaticPasswordChangeResult>)> completion) const;
    void updateSavedAccountPassword(std::string uniqueID, std::string newPassword, VoidCompletion completion) const;

private:
    struct Shared;
    std::shared_ptr<const Shared> shared_;
};
