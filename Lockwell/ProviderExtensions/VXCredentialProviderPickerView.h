// Lets the user choose where a new credential is saved: the password manager or the provider
// extension of another app. One option per provider, in the given order, each with the
// provider's name and icon; the collapsed control shows the current choice. The icons are
// `iconSize` points at the default text size and grow and shrink with the user's text size.
// The choice lives in the caller's binding. Stateless value; main queue only.
#pragma once

#include <vector>

#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Outside/UI/UI.h"

struct VXCredentialProviderPickerView {
    enum class Mode { saveInProvider };

    Mode mode = Mode::saveInProvider;
    std::vector<HZCredentialProvider> providers;
    outside::ui::Binding<HZCredentialProvider> selection;
    double iconSize = 28;

    // A length of `base` points at the default text size, scaled for `size` like body text.
    static double scaledMetric(double base, outside::ui::DynamicTypeSize size);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
