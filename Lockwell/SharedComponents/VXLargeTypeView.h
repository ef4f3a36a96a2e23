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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Outside/UI/UI.h"

struct VXLargeTypeView {
    struct WiFiIcon {
        VXWiFiNetwork network;
        bool isActive = false;
        friend bool operator==(const WiFiIcon&, const WiFiIcon&) = default;
    };
    // The account's icon or a Wi-Fi network's (drawn as joined when `isActive`).
    using Icon = std::variant<VXAccount, WiFiIcon>;

    // Where a cell stands in its row: separators are drawn between cells and the row's outer
    // corners are rounded.
    enum class CellPosition { center, left, right, onlyCellInRow };
    // The separator lines of one cell in a rectangle: a centre cell has both vertical edges, a
    // left cell its right edge, a right cell its left edge, a cell alone in its row none.
    struct BorderPath {
        struct Line {
            double fromX, fromY, toX, toY;
            friend bool operator==(const Line&, const Line&) = default;
        };
        CellPosition positionOfCell;
        std::vector<Line> path(double minX, double minY, double maxX, double maxY) const;
    };

    VXLargeTypeView(std::string textToShow, std::optional<Icon> icon = std::nullopt)
        : textToShow(std::move(textToShow)), icon(std::move(icon)) {}

    std::string textToShow;
    std::optional<Icon> icon;
    // The grid's metrics, the same for every instance (no caller sets them), in points.
    static constexpr std::int64_t idealNumberOfColumns = 7;
    static constexpr double borderWidth = 0.5;
    static constexpr double spacingBetweenColumns = 0;
    static constexpr double spacingBetweenRows = 16;
    static constexpr double gridPadding = 32;

    // The characters of the text (user-perceived characters, not bytes).
    static std::vector<std::string> characters(const std::string& text);
    // The columns of the grid: the ideal number, never more than the characters.
    static int numberOfColumns(std::size_t characterCount);
    // The colour of one character: brown for a capital, primary for another letter, primary
    // for a number (any Unicode number: "7", "²", "½") when the whole text is numbers and
    // orange otherwise, blue for anything else.
    static CellPosition cellPosition(std::size_t offset, int columns, std::size_t characterCount);
    // The edges a cell's separators stand on (those of its border path), and its corners: a
    // row's outer ones rounded by `radius`, the others square.
    static outside::ui::StrokeEdges strokeEdges(CellPosition position);
    static outside::ui::CornerRadii cornerRadii(CellPosition position, double radius);
    static outside::ui::Color characterColor(const std::string& character, bool textIsAllDigits);

    // The account's picture above the grid: its header icon, titled by its app for a
    // sign-in-service account and by its sorting title otherwise.
    static VXAccountIcon accountIcon(const VXAccount& account);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXLargeTypeView&, const VXLargeTypeView&) = default;
};
