#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsHeader.h"

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyIcon.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

bool VXCombinedAccountDetailsHeader::showsSharedAccountBadge(const VXAccount& account) { return account.groupID().has_value(); }

VXSharedAccountBadge::Configuration VXCombinedAccountDetailsHeader::badgeConfiguration(const VXAccount& account) {
    return {showsSharedAccountBadge(account), std::make_pair(0.2, 0.2), 0.4, std::nullopt};
}

Element VXCombinedAccountDetailsHeader::icon(const VXCombinedAccountDetailsModel& model) {
    const VXAccount account = model.account.get();
    const auto badge = badgeConfiguration(account);
    if (const auto& recoveryKey = model.diskwardRecoveryKeyModel) {
        constexpr auto placement = VXAccountIcon::Placement::accountHeader;
        Element picture(VXDiskwardRecoveryKeyIcon{recoveryKey->deviceTypeIdentifier, placement});
        if (!badge.isVisible) return picture;
        // The badge sits where the account icon puts it; the toolkit has no masks, so the ring
        // around it is not cut out of the picture.
        const double side = VXDiskwardRecoveryKeyIcon::size(placement, KRTFeatureAvailability::isVitrelleEnabled());
        const double badgeSide = side * *badge.sizeMultiplier;
        const double corner = (side - badgeSide) / 2;
        return picture.overlay(Element(VXSharedAccountBadge{badge.backgroundColor, badgeSide})
                                   .offset(corner + badge.offsetMultipliers->first * side, corner + badge.offsetMultipliers->second * side));
    }
    return Element(accountIcon(model));
}

VXAccountIcon VXCombinedAccountDetailsHeader::accountIcon(const VXCombinedAccountDetailsModel& model) {
    const VXAccount account = model.account.get();
    VXAccountIcon icon;
    icon.customTitle = model.titleInputString.get();
    icon.domain = account.userVisibleDomain();
    icon.placement = VXAccountIcon::Placement::accountHeader;
    icon.allowsRemoteIconLoading = true;
    icon.shouldUseDomainAssociatedBackgroundColor = true;
    icon.fallbackIconStrategy = VXAccountIcon::FallbackIconStrategy::monogram();
    icon.sharedAccountBadgeConfiguration = badgeConfiguration(account);
    // The first app the account signs in to lends its icon; mock data names none.
    if (const auto saved = account.savedAccount()) {
        const auto apps = saved->appIdentifiersFromAdditionalSites();
        if (!apps.empty()) icon.clientAppBundleIdentifier = apps.front();
    }
    return icon;
}

std::string VXCombinedAccountDetailsHeader::formattedDate(outside::Date date) {
    // The library's short date (medium under the Vitrelle design), with recent days by name.
    static const VXDateFormatter formatter(
        KRTFeatureAvailability::isVitrelleEnabled() ? VXDateFormatter::Style::medium : VXDateFormatter::Style::shortStyle,
        VXDateFormatter::Style::none, true);
    return formatter.format(date);
}

std::string VXCombinedAccountDetailsHeader::lastModifiedText(const VXAccount& account) { return formattedDate(account.lastModifiedDate()); }

std::optional<std::string> VXCombinedAccountDetailsHeader::subtitle(const VXAccount& account) {
    if (KRTFeatureAvailability::isVitrelleEnabled()) return std::nullopt;
    const std::string format = KRTLookUpLocalizedString("Last modified %@");
    auto filled = outside::formatLocalized(format, {outside::Value(lastModifiedText(account))});
    return filled ? *filled : format;
}

Element VXCombinedAccountDetailsHeader::label(const std::string& text, bool isEditing) {
    return Text(text).foregroundStyle(isEditing ? Color::secondary() : Color::primary());
}

Element VXCombinedAccountDetailsHeader::groupLabel(bool isEditing) {
    return label(KRTLookUpLocalizedString("Group", "Group (group name label)"), isEditing);
}

Element VXCombinedAccountDetailsHeader::contributedByLabel(bool isEditing) {
    return label(KRTLookUpLocalizedString("Contributed By"), isEditing);
}

Element VXCombinedAccountDetailsHeader::value(const std::string& text) {
    return Text(text).foregroundStyle(Color::secondary()).textSelection(false);
}

Element VXCombinedAccountDetailsHeader::modifiedRow(const VXAccount& account, bool isEditing) {
    return LabeledContent(label(KRTLookUpLocalizedString("Modified"), isEditing), Text(lastModifiedText(account)))
        .accessibilityIdentifier("ModifiedField");
}
