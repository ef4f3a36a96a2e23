/*
 * Gives the history rows their titles, date texts, symbols and tints by wrapping one record per
 * entry and deriving each text from it when asked. The record's type or event type picks a title,
 * and a type matched by no branch yields an empty string. Every date text goes through one shared
 * function, measured from the `now` fixed at construction or, without one, from the clock at the
 * time of the call. Nothing is cached, so an entry without a fixed `now` can answer differently as
 * time passes.
 */
#include "Lockwell/SetupFlows/VXAccountHistoryEvent.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/Model/VXLockwellStrings.h"
#include "Lockwell/SharedComponents/VXRelativeDateTimeFormatter.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"

namespace {

outside::ui::Color historyTint() { return outside::ui::Color{outside::ui::Color::Kind::gray}; }

}  // namespace

std::string stringUsingHistoryItemAutoFillViewHostingFormat(outside::Date date, outside::Date now) {
    // The comparison is strict: with `now` at 12:00:00, a date of 11:59:01 is "Just Now", while
    // 11:59:00 exactly goes to the relative formatter.
    if (date > now.addingSeconds(-60)) return VXLocalizedString("Just Now");
    return historyRelativeDateFormatter().localizedString(date, now);
}

std::string VXSavedAccountPasswordHistoryEvent::title() const {
    // An empty password means the record carries none, and it switches the wording from the
    // password to the item: a creation without a password reads "Item Saved", a change to nothing
    // reads "Password Removed".
    const bool hasPassword = !item_.password.empty();
    const auto type = item_.type();
    if (type == KRTSavedAccountSidecarHistoryItemTypePasswordChanged)
        return hasPassword ? VXLocalizedString("Password Changed") : VXLocalizedString("Password Removed");
    if (type == KRTSavedAccountSidecarHistoryItemTypePasswordCreated)
        return hasPassword ? VXLocalizedString("Password Saved", "Password Saved (History Item Title)")
                           : VXLocalizedString("Item Saved", "Item Saved (History Item Title)");
    if (type == KRTSavedAccountSidecarHistoryItemTypePassword)
        return hasPassword ? VXLocalizedString("Password", "Password (History Item Title)") : VXLocalizedString("Item", "Item (History Item Title)");
    // A new record type needs a branch here and in `systemImageName()`; until then both return
    // empty strings.
    return {};
}

std::optional<std::string> VXSavedAccountPasswordHistoryEvent::subtitle() const {
    // The missing value becomes "" in `dateDescription()`, so callers of that method see an empty
    // text instead of an optional.
    if (item_.type() == KRTSavedAccountSidecarHistoryItemTypePassword) return std::nullopt;
    return VXHistoryItemDateText(item_.date(), now_.value_or(outside::Date::now()));
}

std::string VXSavedAccountPasswordHistoryEvent::systemImageName() const {
    const auto type = item_.type();
    // The plain password entry shares the pencil with a change; only a creation has the key
    // symbol.
    if (type == KRTSavedAccountSidecarHistoryItemTypePasswordChanged || type == KRTSavedAccountSidecarHistoryItemTypePassword) return "pencil";
    if (type == KRTSavedAccountSidecarHistoryItemTypePasswordCreated) return "key.dots.fill";
    return {};
}

outside::ui::Color VXSavedAccountPasswordHistoryEvent::tintColor() const { return historyTint(); }

std::string VXGeneratedPasswordHistoryEvent::title() const {
    return VXLocalizedString("Strong Password Created", "Strong Password Created (History Item Title)");
}

std::optional<std::string> VXGeneratedPasswordHistoryEvent::subtitle() const {
    return VXHistoryItemDateText(date_, now_.value_or(outside::Date::now()));
}

outside::ui::Color VXGeneratedPasswordHistoryEvent::tintColor() const { return historyTint(); }

std::string VXDriftpassHistoryEvent::title() const { return KRTLookUpLocalizedString("Shared with Driftpass", std::nullopt, std::nullopt, VXLockwellStrings); }

std::optional<std::string> VXDriftpassHistoryEvent::subtitle() const {
    return VXHistoryItemDateText(item_.date(), now_.value_or(outside::Date::now()));
}

// The core library's text under the English literal, formatted with the current locale: the
// group's name for a format's placeholder, no arguments for a fixed text.
std::string VXSharedGroupHistoryEvent::title() const {
    auto localized = [this](const char* english, bool named) {
        const std::string format = KRTLookUpLocalizedString(english, std::nullopt, std::nullopt, VXLockwellStrings);
        // `named` may be true only when `groupName` holds a value, because it is dereferenced
        // here; both callers below test it first.
        const std::vector<outside::Value> values = named ? std::vector<outside::Value>{outside::Value(*item_.groupName)} : std::vector<outside::Value>{};
        auto text = outside::formatLocalized(format, values);
        // If formatting fails, the looked-up text is returned as it is, with any placeholder still
        // visible, so the row keeps a title.
        return text.ok() ? std::move(text).value() : format;
    };
    if (item_.eventType == KRTSavedAccountHistorySharedGroupEventTypeStartedSharing)
        return item_.groupName ? localized("Shared with “%@”", true) : localized("Shared with group", false);
    if (item_.eventType == KRTSavedAccountHistorySharedGroupEventTypeStoppedSharing)
        return item_.groupName ? localized("Stopped sharing with “%@”", true) : localized("Stopped sharing with group", false);
    return {};
}

std::optional<std::string> VXSharedGroupHistoryEvent::subtitle() const {
    // The event type is not consulted here, so an event with an empty title still has a date text.
    return VXHistoryItemDateText(item_.date(), now_.value_or(outside::Date::now()));
}
