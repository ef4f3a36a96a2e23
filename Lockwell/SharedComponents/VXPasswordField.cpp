/*
 * Builds a password row around VXTextField, with generated offers and an optional automatic fill.
 * On appearance two offers are generated; if a fill is asked for and the field is empty, one is
 * written to the caller's binding and remembered in prefilledStrongPassword, and the offers are
 * renewed. Later evaluations compare the current text with the remembered one to decide whether to
 * show offers, and the focus handler makes the same comparison before it selects the whole text.
 */
#include "Lockwell/SharedComponents/VXPasswordField.h"

#include <chrono>
#include <memory>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXObfuscatedText.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXTextField.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"

using namespace outside::ui;

namespace {

// Serves both as the tag of an offer and to choose which generated password fills the field.
enum class PasswordGenerationStyle { easyToType, noSpecialCharacters };

// The number of characters of a UTF-8 text, where a selection ends that covers all of it.
std::size_t characterCount(const std::string& text) {
    // Skips UTF-8 continuation bytes (10xxxxxx) and so counts code points: the two bytes C3 A9 of
    // "é" give 1, and "ab" gives 2.
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// Null when there is no quirks manager; generate then stores empty strings, which body takes as
// offers to leave out.
std::shared_ptr<const KRTPasswordGenerationManager> generator() {
    auto quirks = VXDependency<std::shared_ptr<KRTAutoFillQuirksManager>>{VXDependencyKeyPaths::autoFillQuirksManager}.get();
    return quirks ? quirks->passwordGenerationManager() : nullptr;
}

// The two offers, generated anew; each resolves the generator again.
void generate(const State<std::string>& easyToType, const State<std::string>& noSpecialCharacters) {
    auto strong = generator();
    easyToType.set(strong ? strong->generatedPasswordMatchingRequirements({}) : std::string());
    auto alphanumeric = generator();
    noSpecialCharacters.set(alphanumeric ? alphanumeric->generated15CharacterAlphanumericPassword() : std::string());
}

// A generated offer, tagged with the style it was generated in.
Element suggestion(const std::string& title, const std::string& password, PasswordGenerationStyle style, const std::string& identifier,
                   std::function<void()> choose) {
    Element label = VStack({Text(title), Text(password).font(Font::system(13)).foregroundStyle(Color::secondary())}, 0, HorizontalAlignment::leading)
                        .style("multilineTextAlignment", std::string("leading"))
                        .style("privacySensitive", true);
    return Button(std::move(label), std::move(choose)).buttonStyle("plain").tag(AnyTag(style)).accessibilityIdentifier(identifier);
}

}  // namespace

Element VXPasswordField::body(Context& cx) const {
    auto style = cx.state<PasswordGenerationStyle>("style", PasswordGenerationStyle::easyToType);
    auto easyToTypePassword = cx.state<std::string>("easyToTypePassword", std::string());
    auto noSpecialCharactersPassword = cx.state<std::string>("noSpecialCharactersPassword", std::string());
    // Stays nullopt until this view fills the field itself, so a password supplied by the caller
    // does not count as replaceable.
    auto prefilledStrongPassword = cx.state<std::optional<std::string>>("prefilledStrongPassword", std::nullopt);
    auto didSelectCustomPasswordSuggestion = cx.state<bool>("didSelectCustomPasswordSuggestion", false);
    const Binding<bool> isFocused = cx.state<bool>("isFocused", false).binding();
    auto textSelection = cx.state<std::optional<VXTextSelection>>("textSelection", std::nullopt);

    const Binding<std::string> password = passwordInputBinding;
    const std::string current = password.get();
    // An empty field is not masked, since bullets would suggest a password that is not there.
    const bool masked = hideUnlessFocused && !isFocused.get() && !current.empty();

    VXTextField field;
    field.text = masked ? Binding<std::string>::constant(obfuscatedPasswordBullets()) : password;
    field.prompt = VXLocalizedString("password");
    field.axis = Axis::horizontal;
    field.labelCanBeMultiline = labelCanBeMultiline;
    field.selection = textSelection.binding();
    field.isFocused = isFocused;
    field.label = Text(label ? *label : VXLocalizedString("Password", "Password (field label)"))
                      .font(Font{Font::Style::body})
                      .foregroundStyle(shouldHaveDimmedLabel ? Color::secondary() : Color::primary());

    // The offers, the field's text-input suggestions (shown under it while it has the focus),
    // while the text is empty or still the filled password.
    std::vector<Element> offers;
    const auto prefilled = prefilledStrongPassword.get();
    // After a fill with "abc" the offers show; typing "abcd" hides them, and going back to "abc"
    // shows them again. The flag keeps them hidden right after the filled password was emptied in
    // one step, although the text is then empty.
    if (!didSelectCustomPasswordSuggestion.get() && (current.empty() || (prefilled && *prefilled == current))) {
        // Each handler holds its own copy of the text, so a click applies the offer that was drawn
        // even if new ones have been generated since.
        auto choose = [password](std::string completion) { return [password, completion] { password.set(completion); }; };
        if (!easyToTypePassword.get().empty())
            offers.push_back(suggestion(VXLocalizedString("Strong Password"), easyToTypePassword.get(), PasswordGenerationStyle::easyToType, "PasswordSuggestionStrong",
                                        choose(easyToTypePassword.get())));
        if (!noSpecialCharactersPassword.get().empty())
            offers.push_back(suggestion(VXLocalizedString("Without Special Characters"), noSpecialCharactersPassword.get(),
                                        PasswordGenerationStyle::noSpecialCharacters, "PasswordSuggestionWithoutSpecialCharacters", choose(noSpecialCharactersPassword.get())));
        // Text can be present here only when it is the filled password, so this button clears
        // exactly that, and the change handler below then hides the offers.
        if (!current.empty())
            offers.push_back(Section({Button(VXLocalizedString("Choose My Own Password"), choose(std::string()))
                                          .style("multilineTextAlignment", std::string("leading"))
                                          .accessibilityIdentifier("PasswordSuggestionChooseMyOwn")}));
    }

    Element row = Element(std::move(field))
                                  .textInputSuggestions(std::move(offers))
                                  .onChange<bool>(isFocused.get(),
                                                  [prefilledStrongPassword, password, textSelection](bool, bool focused) {
                                                      if (!focused) return;
                                                      const auto filled = prefilledStrongPassword.get();
                                                      // Only an untouched filled password gets selected;
                                                      // for other text the selection is left alone.
                                                      if (!filled || *filled != password.get()) return;
                                                      outside::dispatch::Queue::main()->after(std::chrono::milliseconds(100), [password, textSelection] {
                                                          // The text is read and counted when the delay ends,
                                                          // so the range fits what the field holds at that
                                                          // moment.
                                                          textSelection.set(VXTextSelection{0, characterCount(password.get())});
                                                      });
                                                  })
                                  .onChange<std::string>(current,
                                                         [prefilledStrongPassword, didSelectCustomPasswordSuggestion](const std::string& oldValue,
                                                                                                                       const std::string& newValue) {
                                                             const auto filled = prefilledStrongPassword.get();
                                                             // True only for a step from the filled password
                                                             // straight to empty; the next change resets it. With
                                                             // "abc" filled, "abc" to "" gives true, then "" to
                                                             // "x" gives false.
                                                             didSelectCustomPasswordSuggestion.set(filled && oldValue == *filled && newValue.empty());
                                                         })
                                  .font(current.empty() ? Font{Font::Style::body} : Font{Font::Style::body}.monospacedFont())
                                  .lineLimit(1)
                                  .style("autocorrectionDisabled", true);

    VXPrivacySensitive sensitivity;
    sensitivity.sensitive = true;
    sensitivity.content = std::move(row);
    const bool fill = shouldFillPasswordOnAppear;
    return Element(std::move(sensitivity))
        .style("privacySensitive", true)
        .onAppear([fill, password, style, easyToTypePassword, noSpecialCharactersPassword, prefilledStrongPassword] {
            // Comes before the fill test because the offers are needed even when nothing is
            // filled, and the fill takes its text from them.
            generate(easyToTypePassword, noSpecialCharactersPassword);
            if (!fill || !password.get().empty()) return;
            const std::string filled =
                style.get() == PasswordGenerationStyle::noSpecialCharacters ? noSpecialCharactersPassword.get() : easyToTypePassword.get();
            // Leaving here when generation failed keeps an empty text from being remembered as a
            // filled password.
            if (filled.empty()) return;
            password.set(filled);
            generate(easyToTypePassword, noSpecialCharactersPassword);
            // Read back through the binding, so the later comparisons still match if the caller's
            // binding stores the text in an altered form.
            prefilledStrongPassword.set(password.get());
        })
        .accessibilityIdentifier("PasswordField");
}
