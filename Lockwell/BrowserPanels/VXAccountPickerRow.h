// The rows of the account picker's list and the tags that identify them: a suggested account,
// an account among all the others, an account whose passkey is offered, an entry of the
// recently used account's history, or a Wi-Fi network (search results only). The selection of the picker is one tag.
//
// A row draws its account with the accounts list's row (the title and subtitle its
// configuration names), at least 48 points high when the password manager app is installed
// and 42 otherwise, disabled when it may not be chosen; with the first behaviour a detail
// button beside it (outside the disabled cell) runs its details action, with the second the
// cell is a navigation link to the account's details (its item identifier), with the third
// it stands alone.
//
// Plain values; the row view is built on the main queue.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/BrowserPanels/VXAccountPickerHistoryItem.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/UI/UI.h"

struct VXAccountPickerRow {
    struct RowTag {
        enum class Kind { autoFillPasskey, suggested, all, historyItem, wifi };
        Kind kind = Kind::all;
        // The account's identifier (of the entry's account for `historyItem`), or the network
        // identifier's raw value for `wifi`.
        std::string identifier;
        // `historyItem` only: the entry, compared as an object (the very entry the model made),
        // so entries of two accounts that share one record stay two rows.
        VXAccountPickerHistoryItemPtr historyEntry;

        static RowTag autoFillPasskey(std::string id) { return {Kind::autoFillPasskey, std::move(id), nullptr}; }
        static RowTag suggested(std::string id) { return {Kind::suggested, std::move(id), nullptr}; }
        static RowTag all(std::string id) { return {Kind::all, std::move(id), nullptr}; }
        static RowTag historyItem(VXAccountPickerHistoryItemPtr entry) {
            std::string id = entry ? entry->account().id() : std::string();
            return {Kind::historyItem, std::move(id), std::move(entry)};
        }
        static RowTag wifi(VXWiFiNetwork::ID id) { return {Kind::wifi, std::move(id.rawValue), nullptr}; }
        // A tag whose item is an account (the entry's account for `historyItem`).
        bool isAccount() const { return kind != Kind::wifi; }
        friend bool operator==(const RowTag& a, const RowTag& b) {
            if (a.kind != b.kind) return false;
            if (a.kind == Kind::historyItem) return a.historyEntry == b.historyEntry;
            return a.identifier == b.identifier;
        }
    };

    enum class RowBehavior {
        primaryActionSelectsAccountAndSecondaryInfoButtonRevealsDetails,
        primaryActionNavigatesToAccountDetails,
        primaryActionSelectsAccountButThereIsNoInfoButton,
    };
    struct Configuration {
        bool selectable = true;
        VXAccountRow::TitleLayout title = VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title);
        VXAccountRow::SubtitleLayout subtitle = VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username);
        RowBehavior behavior = RowBehavior::primaryActionSelectsAccountAndSecondaryInfoButtonRevealsDetails;
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    VXAccount account;
    // Run by the detail button.
    std::function<void()> detailsAction;
    Configuration configuration;
    // The text rows highlight (the text the list was last searched for).
    std::string searchPattern;

    // Identified as "AccountPickerRow".
    outside::ui::Element body(outside::ui::Context& cx) const;
};

template <>
struct std::hash<VXAccountPickerRow::RowTag> {
    std::size_t operator()(const VXAccountPickerRow::RowTag& tag) const noexcept {
        // The case first, then its value: the entry object's hash for `historyItem`.
        std::size_t seed = static_cast<std::size_t>(tag.kind);
        const std::size_t value = tag.kind == VXAccountPickerRow::RowTag::Kind::historyItem
                                      ? std::hash<VXAccountPickerHistoryItemPtr>{}(tag.historyEntry)
                                      : std::hash<std::string>{}(tag.identifier);
        return seed * 0x9e3779b97f4a7c15ull ^ (value + 0x9e3779b9 + (seed << 6) + (seed >> 2));
    }
};
