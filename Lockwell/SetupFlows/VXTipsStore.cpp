/*
 * Applies each tip from the provider's stream to an observable on the main queue, and passes
 * acknowledgements back the other way.
 */
#include "Lockwell/SetupFlows/VXTipsStore.h"

#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

std::shared_ptr<VXTipsStore> VXTipsStore::make(std::shared_ptr<VXTipsProvider> provider) {
    // Observation starts only after a shared pointer owns the store; `weak_from_this()` would be
    // empty inside the constructor.
    auto store = std::shared_ptr<VXTipsStore>(new VXTipsStore(std::move(provider)));
    store->observeTips();
    return store;
}

void VXTipsStore::acknowledge(HZAccountManagerTipType type) {
    // The kind is compared because the provider may have replaced the tip meanwhile; a tip of
    // another kind stays.
    if (const auto& shown = tip.get(); shown && shown->type == type) tip.set(std::nullopt);
    if (provider_) provider_->acknowledgeTip(type);
}

void VXTipsStore::observeTips() {
    if (!provider_) return;
    std::weak_ptr<VXTipsStore> weak = weak_from_this();
    observeTipsHandle_ = provider_->tipUpdates().consume(
        outside::dispatch::Queue::main(),
        [weak](std::optional<VXTip> next) {
            if (auto self = weak.lock()) self->tip.set(std::move(next));
        },
        [](std::optional<outside::Error> error) {
            if (error) KRTLog::vorerodid().error("Tips stream failed with error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
        });
}
