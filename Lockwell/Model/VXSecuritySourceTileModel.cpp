/*
 * Keeps a security tile's count, loading state and look in step with the account store. Changes to
 * three store observables lead to refresh, which pulls both values again; a count change after
 * loading then updates the remembered flag, whose own observer writes it to the defaults. The next
 * model reads that flag back at construction, and isZeroLook relies on it until the store has
 * loaded.
 */
#include "Lockwell/Model/VXSecuritySourceTileModel.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {
constexpr std::string_view kKey = "SecurityTileLastShowedZeroRecommendations";
}

std::shared_ptr<VXSecuritySourceTileModel> VXSecuritySourceTileModel::make(std::shared_ptr<VXAccountStore> accountStore) {
    // The constructor is private, so std::make_shared cannot be used here. install() has to wait
    // until the shared_ptr owns the model, because weak_from_this() is empty during construction.
    std::shared_ptr<VXSecuritySourceTileModel> model(new VXSecuritySourceTileModel(std::move(accountStore)));
    model->install();
    return model;
}

VXSecuritySourceTileModel::VXSecuritySourceTileModel(std::shared_ptr<VXAccountStore> accountStore)
    : accountStore_(std::move(accountStore)) {
    // This runs before install() adds the observer that writes the flag, so reading it causes no
    // write back. Without defaults the flag stays false, the warning look.
    if (auto defaults = vx_defaults()) lastShowedZeroRecommendations.set(lumora_boolForKey(*defaults, kKey, false));
}

void VXSecuritySourceTileModel::install() {
    // The model owns the store, so the store's observers get a weak pointer instead of a second
    // owning one that would close a cycle.
    std::weak_ptr<VXSecuritySourceTileModel> weak = weak_from_this();
    count.set(accountStore_->numberOfSecurityRecommendations());
    showsLoadingIndicator.set(!accountStore_->loadedSecurityRecommendations.get());
    accountStore_->prioritizedSecurityRecommendations.observe(weak, [](auto& m, const auto&, const auto&) { m.refresh(); });
    accountStore_->hiddenSecurityRecommendations.observe(weak, [](auto& m, const auto&, const auto&) { m.refresh(); });
    accountStore_->loadedSecurityRecommendations.observe(weak, [](auto& m, bool, bool) { m.refresh(); });
    // Only a change of the count while loaded is remembered; loading alone changes nothing.
    count.observe(weak, [](VXSecuritySourceTileModel& m, int, int newCount) {
        if (!m.accountStore_->loadedSecurityRecommendations.get()) return;
        m.lastShowedZeroRecommendations.set(newCount == 0);
    });
    rememberSubscription_ = lastShowedZeroRecommendations.observe([](bool, bool value) {
        if (auto defaults = vx_defaults()) defaults->setBool(value, kKey);
    });
}

void VXSecuritySourceTileModel::refresh() {
    showsLoadingIndicator.set(!accountStore_->loadedSecurityRecommendations.get());
    count.set(accountStore_->numberOfSecurityRecommendations());
}

bool VXSecuritySourceTileModel::isZeroLook() const {
    // With a remembered true, the look is zero while loading; once loaded with 3 recommendations
    // it turns to the warning look.
    if (accountStore_->loadedSecurityRecommendations.get()) return count.get() == 0;
    return lastShowedZeroRecommendations.get();
}
