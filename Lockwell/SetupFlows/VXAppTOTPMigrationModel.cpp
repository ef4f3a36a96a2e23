/*
 * Ties together the import model, the account picker and the details sheet of a migration. State
 * lives in two observables, one holding the picker and one the identifier of the account shown;
 * the account itself is looked up in the store on each read. Choosing an account in the picker
 * adds the code to the import model and then clears the picker. Creation goes through `make()`,
 * since the store subscription needs a shared owner to exist first.
 */
#include "Lockwell/SetupFlows/VXAppTOTPMigrationModel.h"

#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/Links/VXInboundOTPAuthURL.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SetupFlows/VXTOTPMigrationModel.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

std::shared_ptr<VXAppTOTPMigrationModel> VXAppTOTPMigrationModel::make(std::shared_ptr<VXTOTPMigrationModel> migrationModel) {
    std::shared_ptr<VXAppTOTPMigrationModel> model(new VXAppTOTPMigrationModel(std::move(migrationModel)));
    // Must follow the construction above: inside the constructor `weak_from_this()` would still be
    // empty, and the subscription's `lock()` would fail on every update.
    model->start();
    return model;
}

VXAppTOTPMigrationModel::VXAppTOTPMigrationModel(std::shared_ptr<VXTOTPMigrationModel> migrationModel)
    : migrationModel_(std::move(migrationModel)) {}

void VXAppTOTPMigrationModel::start() {
    auto store = accountStore_.get();
    // Without a store the flow still works, but the shown identifier is not moved along with
    // updates.
    if (!store) return;
    std::weak_ptr<VXAppTOTPMigrationModel> weak = weak_from_this();
    subscriptions_.push_back(store->accountUpdatedPublisher().subscribe([weak](const VXAccountUpdate& update) {
        auto self = weak.lock();
        // With "a1" shown, an update from "a1" to "a2" moves the identifier to "a2"; updates of
        // other accounts are ignored. With no sheet open the optional is empty and equals no
        // identifier.
        if (self && self->presentedDetailsAccountID.get() == std::optional<std::string>(update.oldAccount.id()))
            self->presentedDetailsAccountID.set(update.newAccount.id());
    }));
}

void VXAppTOTPMigrationModel::presentPicker(const KRTTOTPGenerator& generator) {
    auto url = generator.exportableURL();
    if (!url) return;
    // The same request as a set-up link opened without a page: suggestions by service only.
    auto configuration = VXInboundOTPAuthURLModel::pickerConfiguration(VXInboundOTPAuthURLContext{*url, std::nullopt});
    std::weak_ptr<VXAppTOTPMigrationModel> weak = weak_from_this();
    // The generator is captured by value because the handler runs after this call, when the
    // caller's reference may be gone.
    auto handler = [weak, generator](std::optional<VXItem> item) {
        auto self = weak.lock();
        if (!self) return;
        const VXAccount* account = item ? item->account() : nullptr;
        // No item, or an account without a saved account behind it, adds nothing, yet the picker
        // is still withdrawn below.
        if (auto saved = account ? account->savedAccount() : nullptr) self->migrationModel_->add(generator, saved);
        self->withdrawPicker();
    };
    pickerModel.set(VXIdentifiableObject<VXAccountPickerModel>{VXAccountPickerModel::make(std::move(configuration), nullptr, std::move(handler))});
}

void VXAppTOTPMigrationModel::withdrawPicker() { pickerModel.set(std::optional<VXIdentifiableObject<VXAccountPickerModel>>()); }

outside::ui::Binding<std::optional<VXAccount>> VXAppTOTPMigrationModel::presentedAccountBinding() {
    // The binding may outlive the flow; reading then gives no account and writing does nothing.
    std::weak_ptr<VXAppTOTPMigrationModel> weak = weak_from_this();
    return outside::ui::Binding<std::optional<VXAccount>>(
        [weak]() -> std::optional<VXAccount> {
            auto self = weak.lock();
            auto id = self ? self->presentedDetailsAccountID.get() : std::nullopt;
            auto store = self ? self->accountStore_.get() : nullptr;
            if (!id || !store) return std::nullopt;
            return store->account(*id, false);
        },
        [weak](std::optional<VXAccount> account) {
            if (auto self = weak.lock()) self->presentedDetailsAccountID.set(account ? std::optional<std::string>(account->id()) : std::nullopt);
        });
}
