#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradeDetailsButton.h"

#include "Lockwell/Model/VXLocalizedString.h"

using namespace outside::ui;

Element VXAutomaticSecurityUpgradeDetailsButton(std::function<void()> action, std::string accessibilityIdentifier) {
    return Button(Label(VXLocalizedString("Details"), "info.circle"), std::move(action))
        .buttonStyle("borderless")
        .style("labelStyle", std::string("iconOnly"))
        .style("imageScale", std::string("large"))
        .foregroundStyle(Color::secondary())
        .accessibilityIdentifier(std::move(accessibilityIdentifier));
}
