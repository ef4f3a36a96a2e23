// The labelled row in which detail views show one value of an item (a user name, a password,
// a website, a verification code). A sensitive value shows as bullets until the pointer rests
// on it (or the caller reveals it); one click copies the value, as does the context menu, and
// a copied value stays in clear while the "Copied" confirmation shows. Secrets go to the
// pasteboard marked sensitive, so they expire there; the row never logs a value.
//
// A plain view value; main queue.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Outside/UI/UI.h"

struct VXAccountFieldRow {
    std::string fieldLabel;      // shown verbatim (the caller localises it)
    std::string copyMenuLabel;   // title of the copy command, shown verbatim
    std::string value;
    std::optional<outside::ui::Font> valueFont;
    outside::ui::Element valueAccessory;  // shown before the value; empty for none
    bool isSensitive = false;
    bool isRevealedOverride = false;
    std::optional<std::string> copyValue;  // copied, inserted and spoken instead of `value`
    bool oneClickCopyIsEnabled = true;
    bool contextMenuIsEnabled = true;
    bool speechSpellsOutValue = false;
    bool animateValueChanges = false;
    bool shouldHaveDimmedLabel = false;
    bool shouldHaveDimmedValue = true;
    bool allowValueToLayOutOnMultipleLines = false;

    // A row of a label, its copy command's title and a value, everything else as default.
    static VXAccountFieldRow make(std::string fieldLabel, std::string copyMenuLabel, std::string value) {
        VXAccountFieldRow row;
        row.fieldLabel = std::move(fieldLabel);
        row.copyMenuLabel = std::move(copyMenuLabel);
        row.value = std::move(value);
        return row;
    }

    // How long the "Copied" confirmation shows.
    static constexpr std::chrono::seconds copiedConfirmationDuration{1};
    // The text shown (and spoken) in place of a hidden value: as many bullets as the default
    // strong password has characters.
    static const std::string obscuredValue;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
