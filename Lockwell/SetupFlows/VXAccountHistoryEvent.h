// One entry of an account's history as its row shows it: a title, an optional secondary text,
// a symbol and a tint; entries that carry a password also give the password (never logged).
// The entries of a saved account's password history, of its shares with a nearby device, of
// a generated password and of sharing with a group are here; the other kinds of entry make
// their own.
//
// Each outside record kind adopts these interfaces through a small class of its own here (one
// per record kind, holding the record), not by the record type itself: C++ cannot add a base
// class to a type after its definition, and the core library's records are defined beneath the
// password manager, which they may not include. The history row reads the record through that
// class and tells the kinds apart by the class it holds.
#pragma once

#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSharedGroupHistoryItem.h"
#include "Outside/UI/Style.h"

class VXAccountHistoryEvent {
public:
    virtual ~VXAccountHistoryEvent() = default;
    virtual std::string title() const = 0;
    virtual std::optional<std::string> subtitle() const = 0;
    virtual std::string systemImageName() const = 0;
    virtual outside::ui::Color tintColor() const = 0;

    // The same requirements under their other names: the date text (empty where the entry
    // has none), the symbol and its colour.
    std::string dateDescription() const { return subtitle().value_or(""); }
    std::string symbolName() const { return systemImageName(); }
    outside::ui::Color symbolColor() const { return tintColor(); }
};

class VXAccountHistoryPasswordEvent : public VXAccountHistoryEvent {
public:
    virtual std::string password() const = 0;
};

// The date text of every history row: "Just Now" for a date later than a minute before `now`
// (one in the future too, from a skewed clock), else the distance from `now` in words with a
// number ("3 days ago", the process's one numeric relative formatter). Any thread.
std::string stringUsingHistoryItemAutoFillViewHostingFormat(outside::Date date, outside::Date now = outside::Date::now());
inline std::string VXHistoryItemDateText(outside::Date date, outside::Date now) { return stringUsingHistoryItemAutoFillViewHostingFormat(date, now); }

class VXSavedAccountPasswordHistoryEvent final : public VXAccountHistoryPasswordEvent {
public:
    explicit VXSavedAccountPasswordHistoryEvent(KRTSavedAccountPasswordHistoryItem item, std::optional<outside::Date> now = std::nullopt)
        : item_(std::move(item)), now_(now) {}
    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    std::string systemImageName() const override;
    outside::ui::Color tintColor() const override;
    std::string password() const override { return item_.password; }

private:
    KRTSavedAccountPasswordHistoryItem item_;
    std::optional<outside::Date> now_;
};

class VXGeneratedPasswordHistoryEvent final : public VXAccountHistoryPasswordEvent {
public:
    explicit VXGeneratedPasswordHistoryEvent(const KRTGeneratedPassword& generated, std::optional<outside::Date> now = std::nullopt)
        : password_(generated.password().value_or("")), date_(generated.generationDate()), now_(now) {}
    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    std::string systemImageName() const override { return "pencil"; }
    outside::ui::Color tintColor() const override;
    std::string password() const override { return password_; }

private:
    std::string password_;
    outside::Date date_;
    std::optional<outside::Date> now_;
};

// A share of the account with a nearby device: "Shared with Driftpass", when it happened, in
// blue. Its subtitle is always there; the interface's is optional only for the plain password
// entry, which has none.
class VXDriftpassHistoryEvent final : public VXAccountHistoryEvent {
public:
    explicit VXDriftpassHistoryEvent(KRTSavedAccountDriftpassHistoryItem item, std::optional<outside::Date> now = std::nullopt)
        : item_(item), now_(now) {}
    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    std::string systemImageName() const override { return "driftpass"; }
    outside::ui::Color tintColor() const override { return outside::ui::Color::blue(); }

private:
    KRTSavedAccountDriftpassHistoryItem item_;
    std::optional<outside::Date> now_;
};

// The account started or stopped being shared with a group: "Shared with “Family”" (or "Shared
// with group" without a name), "Stopped sharing with …"; no title for another kind of event.
class VXSharedGroupHistoryEvent final : public VXAccountHistoryEvent {
public:
    explicit VXSharedGroupHistoryEvent(KRTSavedAccountSharedGroupHistoryItem item, std::optional<outside::Date> now = std::nullopt)
        : item_(std::move(item)), now_(now) {}
    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    std::string systemImageName() const override { return "folder.fill.badge.person.crop"; }
    outside::ui::Color tintColor() const override { return outside::ui::Color::blue(); }

private:
    KRTSavedAccountSharedGroupHistoryItem item_;
    std::optional<outside::Date> now_;
};
