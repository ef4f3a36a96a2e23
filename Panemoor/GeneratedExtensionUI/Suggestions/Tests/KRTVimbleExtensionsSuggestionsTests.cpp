/*
 * Checks the built-in suggestion categories, the functions that keep an example prompt's text in
 * step with the field being edited, and the two views that show them. The function tests call the
 * library directly with small text lists, so focus is a plain value and no view is needed. The
 * view tests mount a view in an Inspector and read back the style hints and field values it
 * carries. Texts and focus live in local variables that the functions or bindings write to.
 */
#include <gtest/gtest.h>

#include "Outside/UI/Inspector.h"
#include "Panemoor/GeneratedExtensionUI/Suggestions/KRTVimbleExtensionsSuggestions.h"

namespace suggestions_tests {

namespace S = KRTVimbleExtensionsSuggestions;
using Field = S::FocusedPromptField;

TEST(VimbleExtensionsSuggestions, FourCategoriesInOrderWithThreeOrFourPromptsAndAnUnfinishedFirstPrompt) {
    const auto& categories = S::builtInCategories();
    // Asserted, not just expected, because the loop below indexes categories up to 3.
    ASSERT_EQ(categories.size(), 4u);
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"Boost Productivity", 4}, {"Improve Focus", 3}, {"Get Creative", 4}, {"Design & Develop", 4}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(categories[i].title, expected[i].first);
        EXPECT_EQ(categories[i].prompts.size(), expected[i].second) << categories[i].title;
    }
    EXPECT_EQ(categories[0].prompts[0], "Highlight this word: ");
    // Compares addresses: a list built anew for each call would have equal contents but fail here.
    EXPECT_EQ(&S::builtInCategories(), &categories) << "made once";
}

TEST(VimbleExtensionsSuggestions, CategoriesAreEqualAndHashAlikeByIdentifierAlone) {
    auto a = S::builtInCategories()[0];
    auto b = a;
    // The copy keeps its id while its title changes, so equality and hash must both ignore the
    // title.
    b.title = "Another title";
    EXPECT_EQ(a, b);
    EXPECT_EQ(S::CategoryHash{}(a), S::CategoryHash{}(b));
    auto c = a;
    c.id = outside::UUID::random();
    EXPECT_FALSE(a == c);
}

TEST(VimbleExtensionsSuggestions, TheFocusedExampleKeepsTheCreationViewsTextInStep) {
    const std::vector<std::string> texts{"one", "two", "three"};
    // The result says whether the text was changed, not whether an example has the focus.
    // Suggestion 2 over an empty text writes "three" and gives true; over "three" it gives false.
    // With three texts the valid indexes are 0 to 2, so 3 and -1 leave "mine" alone.
    struct Case {
        std::optional<Field> focused;
        std::string before;
        bool written;
        std::string after;
    } cases[] = {
        {Field::suggestion(2), "", true, "three"},  {Field::suggestion(2), "three", false, "three"},
        {Field::primary(), "mine", false, "mine"},  {std::nullopt, "mine", false, "mine"},
        {Field::suggestion(3), "mine", false, "mine"}, {Field::suggestion(-1), "mine", false, "mine"},
    };
    for (const auto& c : cases) {
        std::string text = c.before;
        EXPECT_EQ(S::syncFocusedSuggestionText(c.focused, texts, text), c.written);
        EXPECT_EQ(text, c.after);
    }
}

TEST(VimbleExtensionsSuggestions, APromptEditedOnTheResultsPageGoesBackIntoItsExampleOnly) {
    std::vector<std::string> texts{"one", "two", "three", "four"};
    EXPECT_TRUE(S::writeBackEditedResultsPrompt(Field::suggestion(3), "four, edited", texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "four, edited"}));
    // The primary field, no field at all and index 9 in a list of four have no example to write
    // to.
    for (const auto& from : {std::optional<Field>(Field::primary()), std::optional<Field>(), std::optional<Field>(Field::suggestion(9))})
        EXPECT_FALSE(S::writeBackEditedResultsPrompt(from, "other", texts));
    // Relies on the first call above, which already stored this text at index 3.
    EXPECT_FALSE(S::writeBackEditedResultsPrompt(Field::suggestion(3), "four, edited", texts)) << "equal: no write";
}

TEST(VimbleExtensionsSuggestions, OnlyTheFocusedExampleIsDrawnInThePrimaryStyleWhileAnotherFieldHasTheFocus) {
    using Kind = outside::ui::Color::Kind;
    // Without any focus the examples are primary too; they turn secondary once some other field,
    // the main prompt included, has it.
    EXPECT_EQ(S::textStyleOfField(std::nullopt, 1).kind, Kind::primary);
    EXPECT_EQ(S::textStyleOfField(Field::suggestion(0), 0).kind, Kind::primary);
    EXPECT_EQ(S::textStyleOfField(Field::suggestion(0), 1).kind, Kind::secondary);
    EXPECT_EQ(S::textStyleOfField(Field::primary(), 0).kind, Kind::secondary);
}

// Each category is a row of its own, on a rounded background with continuous corners, whose
// description takes the height its lines need.
TEST(VimbleExtensionsSuggestions, EachCategoryIsASuggestionRowWithContinuousCornersAndAFullHeightDescription) {
    using namespace outside::ui;
    Inspector ui{Element(KRTVimbleExtensionsSuggestionsView{})};
    for (const auto& category : S::builtInCategories()) {
        auto title = ui.byText(category.title);
        ASSERT_TRUE(title) << category.title;
        const auto* continuous = title.style("continuousCorners").get<bool>();
        ASSERT_TRUE(continuous) << category.title;
        EXPECT_TRUE(*continuous);
        const auto* fixed = ui.byText(category.description).style("fixedSize").get<std::pair<bool, bool>>();
        ASSERT_TRUE(fixed) << category.title;
        // Free in width and fixed in height: the text wraps to the row's width and is not cut
        // short.
        EXPECT_EQ(*fixed, std::make_pair(false, true)) << category.title;
    }
    EXPECT_TRUE(ui.byType<KRTVimbleExtensionsSuggestionsView::SuggestionRow>());
}

// The page's fields start from the texts it is given, one field per text.
TEST(VimbleExtensionsSuggestions, ACategoryPageStartsFromTheSuggestionTextsItIsGiven) {
    using namespace outside::ui;
    std::string focusedText;
    std::optional<Field> focused;
    KRTVimbleExtensionsSuggestionCategoryView page;
    page.category = S::builtInCategories()[1];
    // The bindings capture these locals by reference, so the locals are declared before the page
    // and the inspector and outlive both.
    page.focusedSuggestionText = Binding<std::string>([&] { return focusedText; }, [&](std::string v) { focusedText = std::move(v); });
    page.focusedPromptField = Binding<std::optional<Field>>([&] { return focused; }, [&](std::optional<Field> v) { focused = v; });
    // Two texts for a category that has three built-in prompts, so fields made from the category
    // itself would fail the comparison.
    page.suggestionTexts = {"first of mine", "second of mine"};
    Inspector ui{Element(page)};
    std::vector<std::string> shown;
    for (const auto& field : ui.root().allByKind(Kind::textField)) shown.push_back(field.fieldValue());
    EXPECT_EQ(shown, page.suggestionTexts);
}

}  // namespace suggestions_tests
