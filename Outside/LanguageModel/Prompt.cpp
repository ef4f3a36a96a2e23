/*
 * Compares prompt images by content and reads a prompt's segments back as joined text, an image
 * count or a list of identifiers, keeping segment order.
 */
#include "Outside/LanguageModel/Prompt.h"

namespace outside::lm {

bool operator==(const PromptImage& a, const PromptImage& b) {
    if (a.identifier != b.identifier) return false;
    // Images sharing one buffer are settled without reading it; below, a null pointer counts as
    // equal to an empty buffer.
    if (a.png == b.png) return true;
    if (!a.png || !b.png) return (!a.png || a.png->empty()) && (!b.png || b.png->empty());
    return *a.png == *b.png;
}

std::string Prompt::text() const {
    std::string out;
    bool first = true;
    for (const auto& segment : segments_) {
        if (const auto* s = std::get_if<std::string>(&segment)) {
            // The flag decides the break, not an empty `out`, so the texts "" and "a" give "\na".
            if (!first) out += '\n';
            out += *s;
            first = false;
        }
    }
    return out;
}

std::size_t Prompt::imageCount() const {
    std::size_t n = 0;
    for (const auto& segment : segments_) n += std::holds_alternative<PromptImage>(segment);
    return n;
}

std::vector<std::string> Prompt::imageIdentifiers() const {
    std::vector<std::string> identifiers;
    for (const auto& segment : segments_)
        if (const auto* image = std::get_if<PromptImage>(&segment)) identifiers.push_back(image->identifier);
    return identifiers;
}

}  // namespace outside::lm
