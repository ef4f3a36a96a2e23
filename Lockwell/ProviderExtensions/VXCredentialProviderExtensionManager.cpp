#include "Lockwell/ProviderExtensions/VXCredentialProviderExtensionManager.h"

#include <algorithm>

#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace {

int capabilityRank(XJCredentialProviderExtensionManager& providers, const outside::desktop::Extension& extension) {
    return (providers.extensionSupportsPasskeys(extension) ? 4 : 0) + (providers.extensionSupportsVorerodid(extension) ? 2 : 0) +
           (providers.extensionSupportsOneTimeCodes(extension) ? 1 : 0);
}

}  // namespace

std::shared_ptr<VXCredentialProviderExtensionManager> VXCredentialProviderExtensionManager::make(
    std::shared_ptr<XJCredentialProviderExtensionManager> providers, std::shared_ptr<XJAutoFillFeatureManager> features) {
    if (!providers) providers = XJCredentialProviderExtensionManager::sharedManager();
    if (!features) features = XJAutoFillFeatureManager::sharedFeatureManager();
    std::shared_ptr<VXCredentialProviderExtensionManager> manager(
        new VXCredentialProviderExtensionManager(providers, std::move(features)));
    manager->refreshNumberOfAutoFillProvidersEnabled();
    providers->addWeakObserver(manager);
    return manager;
}

VXCredentialProviderExtensionManager::VXCredentialProviderExtensionManager(std::shared_ptr<XJCredentialProviderExtensionManager> providers,
                                                                           std::shared_ptr<XJAutoFillFeatureManager> features)
    : providers_(std::move(providers)), features_(std::move(features)) {}

void VXCredentialProviderExtensionManager::sortInDisplayOrder(std::vector<VXCredentialProviderExtension>& list,
                                                              XJCredentialProviderExtensionManager& providers) {
    struct Keyed {
        int rank;
        std::string name;
        VXCredentialProviderExtension value;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(list.size());
    for (auto& e : list) {
        keyed.push_back({capabilityRank(providers, *e.extension), lumora_canonicallyComposedString(providers.displayNameForExtension(*e.extension)), std::move(e)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank) return a.rank > b.rank;
        return a.name < b.name;
    });
    list.clear();
    for (auto& k : keyed) list.push_back(std::move(k.value));
}

void VXCredentialProviderExtensionManager::credentialProviderExtensionManagerExtensionListDidChange(XJCredentialProviderExtensionManager& manager) {
    std::vector<VXCredentialProviderExtension> list;
    for (auto& extension : manager.extensions().value_or(XJCredentialProviderExtensionManager::ExtensionList{})) {
        if (extension) list.push_back({std::move(extension)});
    }
    sortInDisplayOrder(list, manager);
    refreshNumberOfAutoFillProvidersEnabled();
    std::weak_ptr<VXCredentialProviderExtensionManager> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, list = std::move(list)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->extensions_ = std::move(list);
        self->didChange.send();
    });
}

std::vector<std::string> VXCredentialProviderExtensionManager::enabledProviderDisplayNames() const {
    std::vector<std::string> names;
    if (features_ && features_->shouldAutoFillVorerodidFromZanticTallykeep()) {
        names.push_back(KRTLookUpLocalizedString("Tallykeep", "Tallykeep (app name)"));
    }
    for (const auto& e : extensions_) {
        if (XJCredentialProviderExtensionManager::extensionIsEnabled(*e.extension)) names.push_back(providers_->displayNameForExtension(*e.extension));
    }
    return names;
}

void VXCredentialProviderExtensionManager::refreshNumberOfAutoFillProvidersEnabled() {
    std::weak_ptr<VXCredentialProviderExtensionManager> weak = weak_from_this();
    providers_->numberOfAutoFillProvidersEnabledWithCompletion([weak](std::size_t count) {
        outside::dispatch::Queue::main()->async([weak, count] {
            auto self = weak.lock();
            if (!self) return;
            self->numberOfAutoFillProvidersEnabled_ = static_cast<std::int64_t>(count);
            self->didChange.send();
        });
    });
}
