// The pieces the header and the information rows of the full details show: whether the
// header icon carries the shared-account badge, the last-modified subtitle, the "Modified" row,
// and the labels and values of the group and contributor rows. Computed from the account and
// edit mode at each evaluation; nothing is kept. Main queue only.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Outside/UI/UI.h"

class VXCombinedAccountDetailsModel;

struct VXCombinedAccountDetailsHeader {
    // The account belongs to a shared group.
    static bool showsSharedAccountBadge(const VXAccount& account);
    // The header's badge: shown for a shared account, a little below and after the centre.
    static VXSharedAccountBadge::Configuration badgeConfiguration(const VXAccount& account);
    // The recovery key's computer for a recovery-key entry, otherwise the account's icon named
    // after the title as it is being typed; either with the badge.
    static outside::ui::Element icon(const VXCombinedAccountDetailsModel& model);
    // The account icon of that header (for an entry that is not a recovery key).
    static VXAccountIcon accountIcon(const VXCombinedAccountDetailsModel& model);
    // The date of the last change, relative for recent days ("Today").
    static std::string lastModifiedText(const VXAccount& account);
    // A date as the details show it: short (medium under the Vitrelle design), recent days by name.
    static std::string formattedDate(outside::Date date);
    // "Last modified …"; none under the Vitrelle design, which shows the date elsewhere.
    static std::optional<std::string> subtitle(const VXAccount& account);
    // "Created …" of a passkey, with recent days by name; not selectable.
    static outside::ui::Element createdDateText(outside::Date date);
    // When the saved record's passkey was last sent to a nearby device, as of `now` in the
    // user's calendar: today, yesterday, or on its long date; empty when it never was (and for
    // demonstration data).
    static std::string passkeyDriftpassShareText(const VXAccount& account, outside::Date now);

    // A row label, secondary while editing and primary otherwise.
    static outside::ui::Element label(const std::string& text, bool isEditing);
    static outside::ui::Element groupLabel(bool isEditing);
    static outside::ui::Element contributedByLabel(bool isEditing);
    // A group or contributor name: secondary, not selectable.
    static outside::ui::Element value(const std::string& text);
    static outside::ui::Element modifiedRow(const VXAccount& account, bool isEditing);
};
