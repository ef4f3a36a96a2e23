/*
 * Builds the pieces of the details' header and date rows: the account's picture with its shared
 * badge, the labels and values, and the sentences about dates. The functions are static and take
 * the model or account afresh, so nothing is cached between calls. Dates pass through one
 * formatter shared by the library, whose settings outlast a call; code here that changes its style
 * has to put it back. Sentences with a date fall back to their unfilled format if filling fails.
 */
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsHeader.h"

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyIcon.h"
#include "Lockwell/SharedComponents/VXImageBadgeModifier.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

#include <unicode/calendar.h>

#include <memory>

using namespace outside::ui;

namespace {

// How many days of the user's calendar `date` lies before `now`: 0 today, 1 yesterday; none
// when the calendar cannot tell.
std::optional<int> calendarDaysBefore(outside::Date date, outside::Date now) {
    // ICU calls do nothing once the status holds a failure, so the calendar steps below can run
    // unchecked and a single test after them is enough.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (!calendar || U_FAILURE(status)) return std::nullopt;
    auto startOfDay = [&](int days) {
        // ICU counts milliseconds, hence the factor 1000. The time is set anew on each call
        // because the previous one left the calendar on another day.
        calendar->setTime(now.unixSeconds() * 1000.0, status);
        // Moving by calendar days rather than by 86400 seconds keeps the boundaries at midnight
        // when a clock change makes a day 23 or 25 hours long.
        calendar->add(UCAL_DATE, days, status);
        for (auto field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND}) calendar->set(field, 0);
        return calendar->getTime(status);
    };
    const UDate today = startOfDay(0), tomorrow = startOfDay(1), yesterday = startOfDay(-1);
    if (U_FAILURE(status)) return std::nullopt;
    const UDate at = date.unixSeconds() * 1000.0;
    // Days are compared, not elapsed hours. At 00:30, a share made at 23:50 the evening before
    // lies only 40 minutes back but falls between yesterday and today, so the answer is 1. Ranges
    // include their start and exclude their end; a date from tomorrow on, or before yesterday,
    // gives none.
    if (at >= today && at < tomorrow) return 0;
    if (at >= yesterday && at < today) return 1;
    return std::nullopt;
}

}  // namespace

bool VXCombinedAccountDetailsHeader::showsSharedAccountBadge(const VXAccount& account) { return account.groupID().has_value(); }

VXSharedAccountBadge::Configuration VXCombinedAccountDetailsHeader::badgeConfiguration(const VXAccount& account) {
    // The offsets and the size multiplier are always filled in, even when the badge is hidden. The
    // icon code dereferences them without a check and depends on that.
    return {showsSharedAccountBadge(account), std::make_pair(0.2, 0.2), 0.4, std::nullopt};
}

Element VXCombinedAccountDetailsHeader::icon(const VXCombinedAccountDetailsModel& model) {
    const VXAccount account = model.account.get();
    const auto badge = badgeConfiguration(account);
    // A recovery key has its own picture, which knows nothing of sharing, so the badge must be
    // added around it here. The other accounts use VXAccountIcon, which takes the badge
    // configuration itself.
    if (const auto& recoveryKey = model.diskwardRecoveryKeyModel) {
        constexpr auto placement = VXAccountIcon::Placement::accountHeader;
        Element picture(VXDiskwardRecoveryKeyIcon{recoveryKey->deviceTypeIdentifier, placement});
        if (!badge.isVisible) return picture;
        // The badge over the lower trailing corner with a ring cut out around it, as the
        // account icon puts it on.
        const double side = VXDiskwardRecoveryKeyIcon::size(placement, KRTFeatureAvailability::isVitrelleEnabled());
        VXImageBadgeModifier modifier;
        modifier.offsetMultipliers = {badge.offsetMultipliers->first, badge.offsetMultipliers->second};
        modifier.sizeMultiplier = *badge.sizeMultiplier;
        modifier.maskMultiplier = 1.12;
        modifier.maskShape = VXImageBadgeMaskShape::circle();
        // The badge's side is the picture's side times 0.4: a picture 50 wide would get a badge of
        // 20. The side is asked for with the same placement as the picture, so the two stay in
        // proportion.
        modifier.badgeContent = VXSharedAccountBadge{badge.backgroundColor, side * *badge.sizeMultiplier};
        return modifier.apply(std::move(picture));
    }
    return Element(accountIcon(model));
}

VXAccountIcon VXCombinedAccountDetailsHeader::accountIcon(const VXCombinedAccountDetailsModel& model) {
    const VXAccount account = model.account.get();
    VXAccountIcon icon;
    // Taken from the title input rather than the saved account, so the icon is built from what the
    // field holds, including an edit not yet saved.
    icon.customTitle = model.titleInputString.get();
    icon.domain = account.userVisibleDomain();
    icon.placement = VXAccountIcon::Placement::accountHeader;
    icon.allowsRemoteIconLoading = true;
    icon.shouldUseDomainAssociatedBackgroundColor = true;
    icon.fallbackIconStrategy = VXAccountIcon::FallbackIconStrategy::monogram();
    icon.sharedAccountBadgeConfiguration = badgeConfiguration(account);
    // The first app the account signs in to lends its icon; mock data names none.
    if (const auto saved = account.savedAccount()) icon.clientAppBundleIdentifier = saved->firstAppBundleIdentifier();
    return icon;
}

std::string VXCombinedAccountDetailsHeader::formattedDate(outside::Date date) {
    // The library's shared formatter (a short date, medium under the Vitrelle design), switched
    // to name recent days; it stays so for every later user of that formatter.
    auto& formatter = VXDateFormatter::sharedDateFormatter();
    // Set before every use, so the result does not depend on whether other code has changed this
    // setting on the shared formatter.
    formatter.setDoesRelativeDateFormatting(true);
    return formatter.format(date);
}

std::string VXCombinedAccountDetailsHeader::lastModifiedText(const VXAccount& account) { return formattedDate(account.lastModifiedDate()); }

std::optional<std::string> VXCombinedAccountDetailsHeader::subtitle(const VXAccount& account) {
    // Under the Vitrelle design there is no subtitle; callers must handle none, which differs from
    // an empty text.
    if (KRTFeatureAvailability::isVitrelleEnabled()) return std::nullopt;
    const std::string format = KRTLookUpLocalizedString("Last modified %@");
    auto filled = outside::formatLocalized(format, {outside::Value(lastModifiedText(account))});
    return filled ? *filled : format;
}

Element VXCombinedAccountDetailsHeader::label(const std::string& text, bool isEditing) {
    // While editing, labels take the same secondary colour that value() uses at all times.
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
    // Shares lastModifiedText with the subtitle, so both places word the date alike.
    return LabeledContent(label(KRTLookUpLocalizedString("Modified"), isEditing), Text(lastModifiedText(account)))
        .accessibilityIdentifier("ModifiedField");
}

Element VXCombinedAccountDetailsHeader::createdDateText(outside::Date date) {
    const std::string format = KRTLookUpLocalizedString("Created %@", "Created %@ (Date)");
    auto filled = outside::formatLocalized(format, {outside::Value(formattedDate(date))});
    return Text(filled ? *filled : format).textSelection(false);
}

std::string VXCombinedAccountDetailsHeader::passkeyDriftpassShareText(const VXAccount& account, outside::Date now) {
    const KRTSavedAccount* record = account.savedAccountRecord();
    // An empty string means there is nothing to show: the account has no record, or its passkey
    // has no share date.
    if (!record || !record->lastOneTimeShareDateForPasskey()) return {};
    const outside::Date shared = *record->lastOneTimeShareDateForPasskey();
    const auto daysBefore = calendarDaysBefore(shared, now);
    // The result is an optional, and none equals neither 0 nor 1. Older dates, and a calendar that
    // failed, therefore go on to the full date below.
    if (daysBefore == 0) return KRTLookUpLocalizedString("This passkey was last shared with Driftpass today.");
    if (daysBefore == 1) return KRTLookUpLocalizedString("This passkey was last shared with Driftpass yesterday.");
    // The shared formatter's long date, its own style put back right after.
    auto& formatter = VXDateFormatter::sharedDateFormatter();
    // The style is saved, changed and restored around one format call. An early return placed
    // between these lines would leave the long style on for every other user of the formatter.
    const auto previousStyle = formatter.dateStyle();
    formatter.setDateStyle(VXDateFormatter::Style::longStyle);
    const std::string longDate = formatter.format(shared);
    formatter.setDateStyle(previousStyle);
    const std::string format = KRTLookUpLocalizedString("This passkey was last shared with Driftpass on %@.");
    auto filled = outside::formatLocalized(format, {outside::Value(longDate)});
    return filled ? *filled : format;
}
