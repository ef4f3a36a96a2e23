#include "Lockwell/ProviderExtensions/VXCredentialProviderPickerView.h"

#include "Lockwell/ProviderExtensions/VXPasskeyAccountRegistrationFieldCell.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/PreferredFont.h"

using namespace outside::ui;

double VXCredentialProviderPickerView::scaledMetric(double base, DynamicTypeSize size) { return outside::ui::scaledMetric(base, size); }

Element VXCredentialProviderPickerView::body(Context& cx) const {
    const double size = scaledMetric(iconSize, cx.environment(env::dynamicTypeSize));
    const auto service = cx.environment(env::applicationIconService);
    auto iconOf = [&](const HZCredentialProvider& provider) {
        auto image = HZCredentialRequestIconGenerator::image(hz_icon(provider), {size, size}, service);
        return image ? *image : Element();
    };

    std::vector<Element> options;
    for (const auto& provider : providers) {
        std::vector<Element> parts;
        if (auto icon = iconOf(provider); !icon.isEmpty()) parts.push_back(icon);
        parts.push_back(Text(hz_displayName(provider)));
        options.push_back(HStack(std::move(parts), 6).tag(provider));
    }
    const HZCredentialProvider current = selection.get();
    Element currentValue = Element(VXPasskeyAccountRegistrationFieldCell{hz_displayName(current), iconOf(current), Color::primary()})
                               .style("labelStyle", std::string("titleOnly"));
    // "Save in" is the picker's own label; the cell is its current-value label.
    return Picker(Text(KRTLookUpLocalizedString("Save in")), selection, std::move(options), std::move(currentValue))
        .accessibilityIdentifier("CredentialProviderPicker");
}
