/*
 * Builds the catalogue of example prompts, draws it as a list of links, and draws the page that
 * such a link leads to. On that page the working copies of the prompts live in the page's own
 * state, while the focus and the focused text sit behind bindings handed in. Two free functions
 * change plain values and return whether anything changed, and the page writes to a binding or its
 * state only on true. Order matters throughout: typing stores the new text before syncing, a focus
 * change sets the focus before syncing, and submitting syncs before the callback runs.
 */
#include "Panemoor/GeneratedExtensionUI/Suggestions/KRTVimbleExtensionsSuggestions.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Panemoor/WebViewHelpers/Interface/KRTIntelligencePromptField.h"

namespace ui = outside::ui;
using SuggestionField = KRTVimbleExtensionsCreationView::FocusedPromptField;

namespace KRTVimbleExtensionsSuggestions {
namespace {

// The title, description and prompts are lookup keys and go through localization, while the symbol
// name is passed on untouched. The identifier is random, so two calls with equal arguments give
// two different categories.
KRTVimbleExtensionsSuggestionCategory category(const char* title, const char* description, std::vector<const char*> prompts, const char* symbol,
                                               ui::Color color) {
    KRTVimbleExtensionsSuggestionCategory made{outside::UUID::random(), KRTLookUpLocalizedString(title), KRTLookUpLocalizedString(description), {},
                                               symbol, color};
    // Keeps the order of the list, because a prompt's position is what later ties it to a field:
    // the third prompt belongs to suggestion(2).
    for (const char* prompt : prompts) made.prompts.push_back(KRTLookUpLocalizedString(prompt));
    return made;
}

// The index of a suggestion field this page has; none for no field, the primary one or another page's.
std::optional<std::size_t> pageIndex(const std::optional<SuggestionField>& field, std::size_t count) {
    // The kind is tested first, since an index means nothing here for another kind of field.
    // Negative values are turned away before the cast to the unsigned size. With four texts, index
    // 3 passes and index 4 gives none.
    if (!field || field->kind != SuggestionField::Kind::suggestion || field->index < 0) return std::nullopt;
    if (static_cast<std::size_t>(field->index) >= count) return std::nullopt;
    return static_cast<std::size_t>(field->index);
}

}  // namespace

const std::vector<KRTVimbleExtensionsSuggestionCategory>& builtInCategories() {
    // Must be built just once: the identifiers are random and serve as row identities and link
    // targets, so a catalogue rebuilt on each pass would turn every row into a new one. The
    // language makes this first initialization safe against concurrent callers. The localized
    // texts are also fixed by the first call.
    static const std::vector<KRTVimbleExtensionsSuggestionCategory> categories = {
        category("Boost Productivity", "Streamline the way you read, research, and reference.",
                 {"Highlight this word: ", "Create a citation for the current webpage and copy it to my clipboard",
                  "Close duplicate tabs pointing to the same URL when I click the extension", "Display a reading time estimate as a badge on the extension"},
                 "gearshape.fill", ui::Color::blue()),
        category("Improve Focus", "Stay on task and minimize distractions.",
                 {"Create a 3 minute focus timer for the page", "Set the minimum font size to 14pt", "Make the web page grayscale"}, "clock.fill",
                 ui::Color{ui::Color::Kind::orange}),
        category("Get Creative", "Express yourself with playful twists and creative touches.",
                 {"Turn the page into pirate speak", "Style webpages like fun 90s websites with bold colors and type",
                  "Show a colorful and explosive firework every time I click", "Every time I open a new tab, draw me a different flower"},
                 "fireworks", ui::Color::green()),
        category("Design & Develop", "Inspect, measure, and adjust without missing a beat.",
                 {"Highlight and show the dimensions of webpage elements when I click on them", "Show the fonts used in a webpage element when I click on it",
                  "Show the Open Graph metadata for the webpage in a popup", "Enter design mode for a website so that I can edit the contents"},
                 "hammer.fill", ui::Color::rgb(0x5856d6)),
    };
    return categories;
}

std::size_t CategoryHash::operator()(const KRTVimbleExtensionsSuggestionCategory& category) const {
    return std::hash<std::string>{}(category.id.uuidString());
}

bool syncFocusedSuggestionText(const std::optional<SuggestionField>& focused, const std::vector<std::string>& suggestionTexts,
                               std::string& focusedSuggestionText) {
    const auto index = pageIndex(focused, suggestionTexts.size());
    // A missing index ends the test before it is dereferenced, and equal text counts as no change.
    // With suggestion(2) focused, "abc" at index 2 and "ab" held so far, the first call stores
    // "abc" and returns true, and a second returns false. When the focus goes away, the last text
    // stays.
    if (!index || focusedSuggestionText == suggestionTexts[*index]) return false;
    focusedSuggestionText = suggestionTexts[*index];
    return true;
}

bool writeBackEditedResultsPrompt(const std::optional<SuggestionField>& submittedFrom, const std::string& editedPrompt,
                                  std::vector<std::string>& suggestionTexts) {
    const auto index = pageIndex(submittedFrom, suggestionTexts.size());
    // Only the entry submitted from is replaced. After a submission from suggestion(1), an edit
    // changes entry 1 and leaves the others alone, and an empty edit is stored like any other. A
    // request that came from the primary field has no index, so nothing is written.
    if (!index || suggestionTexts[*index] == editedPrompt) return false;
    suggestionTexts[*index] = editedPrompt;
    return true;
}

ui::Color textStyleOfField(const std::optional<SuggestionField>& focused, int index) {
    // With suggestion(1) focused among three fields, field 1 is primary and fields 0 and 2 are
    // secondary. Focus on the primary prompt field matches no index, so every suggestion is then
    // secondary.
    if (!focused || *focused == SuggestionField::suggestion(index)) return ui::Color::primary();
    return ui::Color::secondary();
}

}  // namespace KRTVimbleExtensionsSuggestions

ui::Element KRTVimbleExtensionsSuggestionsView::SuggestionRow::body(ui::Context&) const {
    // The fixed 40 by 40 frame gives symbols of different widths the same room, so the titles line
    // up from row to row. The spacer takes up the remaining width and pushes the chevron to the
    // far edge.
    return ui::HStack({ui::Image(suggestion.systemImage).font(ui::Font::system(24, ui::Font::Weight::semibold)).foregroundStyle(suggestion.iconColor).frame(40, 40),
                       ui::VStack({ui::Text(suggestion.title).font(ui::Font{ui::Font::Style::title3, ui::Font::Weight::semibold}).foregroundStyle(ui::Color::primary()),
                                   // Never cut short vertically: it takes the height its lines need.
                                   ui::Text(suggestion.description)
                                       .font(ui::Font{ui::Font::Style::callout})
                                       .foregroundStyle(ui::Color::secondary())
                                       .fixedSize(false, true)},
                                  0, ui::HorizontalAlignment::leading),
                       ui::Spacer(),
                       ui::Image("chevron.right")
                           .font(ui::Font{ui::Font::Style::title3})
                           .style("imageScale", std::string("small"))
                           .foregroundStyle(ui::Color{ui::Color::Kind::tertiary})},
                      12)
        .padding(ui::EdgeInsets{10, 12, 10, 16})
        .style("fill", KRTVimbleExtensionsSystemColors::quaternaryFill())
        .style("cornerRadius", 16.0)
        .style("continuousCorners", true);
}

ui::Element KRTVimbleExtensionsSuggestionsView::body(ui::Context&) const {
    std::vector<ui::Element> rows;
    // Each link carries its category as a destination value rather than building the page here.
    // The row's identity comes from the category's identifier, which stays the same between builds
    // because the catalogue is static.
    for (const auto& category : KRTVimbleExtensionsSuggestions::builtInCategories())
        rows.push_back(ui::NavigationLink(ui::Element(SuggestionRow{category}), ui::AnyTag(KRTVimbleExtensionsCreationView::Destination::forCategory(category)))
                           .buttonStyle("plain")
                           .id(category.id.uuidString()));
    static const std::string title = KRTLookUpLocalizedString("Describe an Extension");
    static const std::string subtitle = KRTLookUpLocalizedString("Create an extension to customize or add to any webpage you visit.");
    return ui::VStack({ui::VStack({ui::Text(title).font(ui::Font{ui::Font::Style::title, ui::Font::Weight::bold}),
                                   ui::Text(subtitle).font(ui::Font{ui::Font::Style::title2}).foregroundStyle(ui::Color::secondary())},
                                  8, ui::HorizontalAlignment::leading)
                           .padding(ui::EdgeInsets{0, 0, 12, 0}),
                       ui::VStack(std::move(rows), 8)},
                      8, ui::HorizontalAlignment::leading)
        .padding(ui::EdgeInsets{32, 32, 0, 32})
        .accessibilityIdentifier("VimbleExtensionsSuggestionsView");
}

ui::Element KRTVimbleExtensionsSuggestionCategoryView::body(ui::Context& cx) const {
    namespace S = KRTVimbleExtensionsSuggestions;
    // `suggestionTexts` only seeds this state. The closures below keep copies of the `texts`
    // handle and read through it when they run, so they work on the current edits and not on the
    // texts of the build that made them.
    auto texts = cx.lazyState<std::vector<std::string>>("suggestionTexts", [&] { return suggestionTexts; });
    auto focusedText = focusedSuggestionText;
    // Works on a local copy because the helper changes a plain string, then sets the binding only
    // if that copy changed.
    auto sync = [texts, focusedText](const std::optional<SuggestionField>& focused) {
        std::string value = focusedText.get();
        if (S::syncFocusedSuggestionText(focused, texts.get(), value)) focusedText.set(value);
    };
    const auto focused = focusedPromptField.get();
    std::vector<ui::Element> fields;
    // The closures use `i` on the vector without a bounds check. That holds because edits on this
    // page replace entries and never add or remove one; a change that shortens the vector would
    // break it.
    for (int i = 0; i < static_cast<int>(texts.get().size()); ++i) {
        KRTIntelligencePromptField<std::optional<SuggestionField>> field;
        field.placeholder = "";
        field.text = ui::Binding<std::string>([texts, i] { return texts.get()[static_cast<std::size_t>(i)]; },
                                              [texts, i, sync, focus = focusedPromptField](std::string value) {
                                                  // The vector is copied, changed and set as a whole.
                                                  // It has to be stored before the sync, which reads
                                                  // `texts` again and would otherwise pass on the text
                                                  // from before this keystroke.
                                                  auto all = texts.get();
                                                  all[static_cast<std::size_t>(i)] = std::move(value);
                                                  texts.set(std::move(all));
                                                  sync(focus.get());
                                              });
        field.focus = ui::Binding<std::optional<SuggestionField>>([focus = focusedPromptField] { return focus.get(); },
                                                                  [focus = focusedPromptField, sync](std::optional<SuggestionField> value) {
                                                                      // The new focus goes straight to the sync, so the
                                                                      // focused text follows at once. A value of none
                                                                      // clears the focus but leaves the focused text as it
                                                                      // was.
                                                                      focus.set(value);
                                                                      sync(value);
                                                                  });
        // The same value that textStyleOfField compares with for this index, so the focus and the
        // text colour agree on which field is meant.
        field.focusValue = SuggestionField::suggestion(i);
        field.unfocusedValue = std::nullopt;
        field.limitLineCount = true;
        field.showsUnfocusedBorder = false;
        field.unfocusedBackgroundStyle = KRTVimbleExtensionsSystemColors::quaternaryFill();
        field.textForegroundStyle = S::textStyleOfField(focused, i);
        // Syncing first means that the submit action finds the focused text up to date. An empty
        // callback is skipped.
        field.onSubmit = [sync, focus = focusedPromptField, submit = onSubmit] {
            sync(focus.get());
            if (submit) submit();
        };
        // The identity is the position and not the text, so a field stays the same one while its
        // text is being edited.
        fields.push_back(ui::Element(field).id("suggestion(" + std::to_string(i) + ")"));
    }
    return ui::VStack({ui::Image(category.systemImage).font(ui::Font::system(36)).foregroundStyle(category.iconColor).padding(ui::EdgeInsets{16, 0, 0, 0}),
                       ui::Text(category.title).font(ui::Font{ui::Font::Style::title, ui::Font::Weight::bold}),
                       ui::Text(category.description).font(ui::Font{ui::Font::Style::title2}).foregroundStyle(ui::Color::secondary()),
                       ui::VStack(std::move(fields), 8, ui::HorizontalAlignment::leading).padding(ui::EdgeInsets{12, 0, 0, 0})},
                      8, ui::HorizontalAlignment::leading)
        .padding(ui::EdgeInsets{0, 32, 0, 32})
        .onChange(editableResultsPrompt, std::function<void(const std::string&, const std::string&)>([texts, sync, submitted = submittedFromField,
                                                                                                      focus = focusedPromptField](const std::string&,
                                                                                                                                  const std::string& edited) {
                      // The edit goes into a copy, and the state is set only if an entry really
                      // differs. The sync follows because the entry written may also be the
                      // focused one. `submitted` is the field known when this page was built,
                      // while the focus is read when the change arrives.
                      auto all = texts.get();
                      if (!S::writeBackEditedResultsPrompt(submitted, edited, all)) return;
                      texts.set(std::move(all));
                      sync(focus.get());
                  }))
        .accessibilityIdentifier("VimbleExtensionsSuggestionCategoryView");
}
