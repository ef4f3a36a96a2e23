// The migration flow around the import of a migration link's codes: it owns the import model,
// lets the user choose any account for a code through the account picker, shows an account's
// details in a second sheet and keeps that sheet on the account when the account changes
// underneath it (its identifier follows the account store's updates).
//
// Queue contract: main queue only. The picker's handler and the update subscription hold the
// model weakly, so neither keeps a closed flow alive.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXIdentifiableObject.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

class KRTTOTPGenerator;
class VXAccount;
class VXAccountPickerModel;
class VXTOTPMigrationModel;

class VXAppTOTPMigrationModel : public std::enable_shared_from_this<VXAppTOTPMigrationModel> {
public:
    // Follows the account store's updates from now on.
    static std::shared_ptr<VXAppTOTPMigrationModel> make(std::shared_ptr<VXTOTPMigrationModel> migrationModel);
    VXAppTOTPMigrationModel(const VXAppTOTPMigrationModel&) = delete;
    VXAppTOTPMigrationModel& operator=(const VXAppTOTPMigrationModel&) = delete;

    const std::shared_ptr<VXTOTPMigrationModel>& migrationModel() const { return migrationModel_; }
    outside::Observable<std::optional<std::string>> presentedDetailsAccountID;
    outside::Observable<std::optional<VXIdentifiableObject<VXAccountPickerModel>>> pickerModel;

    // Opens the picker for the code of `generator`, suggesting accounts by the service its
    // link names. A generator that no link can describe opens nothing.
    void presentPicker(const KRTTOTPGenerator& generator);
    void withdrawPicker();

    // The account whose details sheet is shown (none when its identifier names no account any
    // more); writing sets the identifier.
    outside::ui::Binding<std::optional<VXAccount>> presentedAccountBinding();

private:
    explicit VXAppTOTPMigrationModel(std::shared_ptr<VXTOTPMigrationModel> migrationModel);
    void start();

    std::shared_ptr<VXTOTPMigrationModel> migrationModel_;
    std::vector<outside::Subscription> subscriptions_;
    VXDependency<std::shared_ptr<VXAccountStore>> accountStore_{VXDependencyKeyPaths::accountStore};
};
