// A text (a password) in large type: one character to a cell of a grid (at most seven to a
// row), coloured by its kind, with the account's or the network's symbol above when one is
// given, and "Done" to close. The grid metrics are the same for every instance: cells with a
// 0.5-point border, no space between columns, 16 points between rows, 32 points around the
// grid. The dismiss action, the window's width class and the colour scheme are read from the
// environment when the view is evaluated.
//
// A plain value; main queue. The text is shown because the person asked to see it; it is
// never put in a tooltip or an accessibility label of its own beyond what the cells show.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/UI/UI.h"

struct VXLargeTypeView {
    struct WiFiIcon {
        VXWiFiNetwork network;
        bool isActive = false;
        friend bool operator==(const WiFiIcon&, const WiFiIcon&) = default;
    };
    // The account's icon or a Wi-Fi network's (drawn as joined when `isActive`).
    using Icon = std::variant<VXAccount, WiFiIcon>;

    VXLargeTypeView(std::string textToShow, std::optional<Icon> icon = std::nullopt)
        : textToShow(std::move(textToShow)), icon(std::move(icon)) {}

    std::string textToShow;
    std::optional<Icon> icon;
    int idealNumberOfColumns = 7;
    double borderWidth = 0.5;
    double spacingBetweenColumns = 0;
    double spacingBetweenRows = 16;
    double gridPadding = 32;

    // The characters of the text (user-perceived characters, not bytes).
    static std::vector<std::string> characters(const std::string& text);
    // The columns of the grid: the ideal number, never more than the characters.
    int numberOfColumns(std::size_t characterCount) const;
    // The colour of one character: brown for a capital, primary for another letter, primary
    // for a digit when the whole text is digits and orange otherwise, blue for anything else.
    static outside::ui::Color characterColor(const std::string& character, bool textIsAllDigits);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXLargeTypeView&, const VXLargeTypeView&) = default;
};
