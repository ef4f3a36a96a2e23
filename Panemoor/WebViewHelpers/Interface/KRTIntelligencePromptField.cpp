/*
 * Tells a Return typed into the prompt from other line feeds, such as pasted ones, by comparing
 * the text before and after a change.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTIntelligencePromptField.h"

#include <algorithm>

#include "Panemoor/WebViewHelpers/Interface/_Graphemes.h"

namespace krt_prompt_field {

// Lengths in user-perceived characters, not bytes or code points; in code points for text
// that cannot be segmented.
static std::size_t characters(const std::string& s) {
    // Boundaries include both ends of the text, hence one fewer character.
    if (auto boundaries = lumora_graphemeBoundaries(s)) return boundaries->size() - 1;
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

TextChange classifyTextChange(const std::string& oldValue, const std::string& newValue) {
    auto first = newValue.find('\n');
    if (first == std::string::npos) return TextChange::none;
    if (newValue.find('\n', first + 1) == std::string::npos) {
        std::string head = newValue.substr(0, first), tail = newValue.substr(first + 1);
        // The length test stops the two parts from overlapping in the old text: "aa" changed to
        // "aa\na" matches both ends, but 2 is less than 3.
        if (oldValue.starts_with(head) && oldValue.ends_with(tail) && characters(oldValue) >= characters(head) + characters(tail))
            return TextChange::submitted;
    }
    return TextChange::lineFeedsRemoved;
}

std::string withoutLineFeeds(std::string text) {
    std::erase(text, '\n');
    return text;
}

}  // namespace krt_prompt_field
