// Example requests for a person who does not know what to ask for: the built-in catalogue of
// four categories of example prompts, the list of the categories (each row a link to its page,
// inside the creation view's navigation stack) and a category's page, with one editable prompt
// field per example. The page keeps three pieces of the creation view's state in step with what
// the person focuses, edits and submits; the creation view owns them and its submit action.
//
// Main queue only; the catalogue is made once per process, from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/UI/UI.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"

namespace KRTVimbleExtensionsSuggestions {

using FocusedPromptField = KRTVimbleExtensionsCreationView::FocusedPromptField;

// Boost Productivity, Improve Focus, Get Creative, Design & Develop; their identifiers are made
// afresh in every process.
const std::vector<KRTVimbleExtensionsSuggestionCategory>& builtInCategories();

// Hashes a category by its identifier alone, as it compares.
struct CategoryHash {
    std::size_t operator()(const KRTVimbleExtensionsSuggestionCategory& category) const;
};

// The focused example's text into `focusedSuggestionText` (nothing for no focus, the primary
// field or an index this page does not have; nothing written when it is equal already).
bool syncFocusedSuggestionText(const std::optional<FocusedPromptField>& focused, const std::vector<std::string>& suggestionTexts,
                               std::string& focusedSuggestionText);
// The prompt edited on the results page back into the example it was submitted from.
bool writeBackEditedResultsPrompt(const std::optional<FocusedPromptField>& submittedFrom, const std::string& editedPrompt,
                                  std::vector<std::string>& suggestionTexts);
// Primary when no field has the focus or field `index` has it; secondary otherwise.
outside::ui::Color textStyleOfField(const std::optional<FocusedPromptField>& focused, int index);

}  // namespace KRTVimbleExtensionsSuggestions

struct KRTVimbleExtensionsSuggestionsView {
    // One category's row: its symbol, title and description, and a chevron.
    struct SuggestionRow {
        KRTVimbleExtensionsSuggestionCategory suggestion;

        outside::ui::Element body(outside::ui::Context& cx) const;
    };

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct KRTVimbleExtensionsSuggestionCategoryView {
    KRTVimbleExtensionsSuggestionCategory category;
    outside::ui::Binding<std::string> focusedSuggestionText;
    outside::ui::Binding<std::optional<KRTVimbleExtensionsCreationView::FocusedPromptField>> focusedPromptField;
    std::optional<KRTVimbleExtensionsCreationView::FocusedPromptField> submittedFromField;
    std::string editableResultsPrompt;
    std::function<void()> onSubmit;
    // The working copies of the examples, one per field: the page's own state, which starts from
    // this value (the creation view gives the category's prompts) and keeps its edits for as
    // long as the page stays on the navigation stack, however often it is built again.
    std::vector<std::string> suggestionTexts;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
