#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsHeader.h"

#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

bool VXCombinedAccountDetailsHeader::showsSharedAccountBadge(const VXAccount& account) { return account.groupID().has_value(); }

std::string VXCombinedAccountDetailsHeader::lastModifiedText(const VXAccount& account) {
    // The library's short date (medium under the Vitrelle design), with recent days by name.
    static const VXDateFormatter formatter(
        KRTFeatureAvailability::isVitrelleEnabled() ? VXDateFormatter::Style::medium : VXDateFormatter::Style::shortStyle,
        VXDateFormatter::Style::none, true);
    return formatter.format(account.lastModifiedDate());
}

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
        .accessibilityIdentifier("ModifiedRow");
}
