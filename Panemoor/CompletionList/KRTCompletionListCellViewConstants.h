// The layout and font values of a completion row, and the choice between its two subtitle
// layouts (the row view names them `Constants` and `SubtitlePriority`). Hosts read the same values to line up views of their own with the rows. Lengths are
// in points; font weights on the continuous scale where 0 is regular.
#pragma once

struct KRTCompletionListCellViewConstants {
    static constexpr double titleFontWeight = 0.2;
    static constexpr double highlightedTitleFontWeight = 0.0;
    static constexpr int compactTitleLineLimit = 1;
    static constexpr int compactTitleAccessibilityLineLimit = 2;
    static constexpr int multilineTitleLineLimit = 2;
    static constexpr double subtitleRowFontWeight = 0.1;
    static constexpr int subtitleRowLineLimit = 1;
    // For hosts that draw a completion arrow beside a row; the list draws none.
    static constexpr double completionArrowSize = 20;
    static constexpr double spacingBetweenTitleRowAndSubtitleRow = 7;
    static constexpr double spacingBetweenImageAndText = 12;
    // For hosts that draw a completion arrow beside a row; the list draws none.
    static constexpr double spacingBetweenTextAndCompletionArrow = 7;
    static constexpr double verticalInset = 10;
    static constexpr double horizontalInset = 12;
    static constexpr double singleRowHeight = 52;
    static constexpr double doubleRowHeight = 57;
};

// Which subtitle leads: `leading` joins both into one text, `trailing` lays them out apart.
enum class KRTCompletionListCellViewSubtitlePriority { leading, trailing };
