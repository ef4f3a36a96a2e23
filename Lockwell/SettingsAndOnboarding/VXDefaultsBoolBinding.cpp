/*
 * Builds the binding from two closures over the store and keeps the matching observer in the
 * view's own state, where later evaluations find it again.
 */
#include "Lockwell/SettingsAndOnboarding/VXDefaultsBoolBinding.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using namespace outside::ui;

Binding<bool> VXDefaultsBoolBinding(Context& cx, std::shared_ptr<outside::Defaults> defaults, std::string key, bool defaultValue) {
    // Without a store there is nothing to read or observe, so the binding stays at the default
    // value.
    if (!defaults) return Binding<bool>::constant(defaultValue);
    // One observation per domain and key for the view's life.
    auto observations = cx.lazyState<std::shared_ptr<std::vector<std::pair<std::string, outside::Subscription>>>>(
                              "defaultsObservations", [] { return std::make_shared<std::vector<std::pair<std::string, outside::Subscription>>>(); })
                            .get();
    // The domain is part of the slot because one view may bind the same key in two domains, and
    // each needs its own observer.
    const std::string slot = defaults->domain() + "\n" + key;
    bool observed = false;
    for (const auto& entry : *observations) observed = observed || entry.first == slot;
    // This function runs again at each evaluation of the view. Without the check, each run would
    // add another observer for the same key.
    if (!observed) {
        auto invalidate = cx.invalidator();
        observations->emplace_back(slot, defaults->addObserver(key, [invalidate](const std::string&, const std::optional<outside::Value>&) { invalidate(); }));
    }
    return Binding<bool>([defaults, key, defaultValue] { return lumora_boolForKey(*defaults, key, defaultValue); },
                         [defaults, key](bool value) { defaults->setBool(value, key); });
}
