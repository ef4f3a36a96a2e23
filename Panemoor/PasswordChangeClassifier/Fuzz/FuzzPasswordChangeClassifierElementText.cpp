// Reads arbitrary bytes as a page's element text, as the classifier gets it from the page: a page
// controls every byte of it (texts, attribute values, node identifiers, indentation, invalid
// UTF-8). Splits it into lines, builds every line's features and predicts every node, then asks
// both synchronous entries. Nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifier.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLineFeatures.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto lines = KRTPasswordChangeClassifier::lines(text);
    static const std::vector<std::string> attributeKeys = {"has_secure", "has_label", "has_value", "is_active_state", "unknown"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        KRTPasswordChangeClassifierLineFeatures features(lines[i], static_cast<int>(i), lines, attributeKeys);
        (void)KRTPasswordChangeClassifierTokenizer::isValueText(lines[i]);
        (void)KRTPasswordChangeClassifierTokenizer::visibleTexts(lines[i]);
    }
    // The shipped classifier, from the build's copy of the library's resources.
    if (auto classifier = KRTPasswordChangeClassifier::shared()) {
        auto nodes = KRTPasswordChangeClassifier::nodeLines(lines);
        for (const auto& [uid, line] : nodes) (void)classifier->predictLabel(line, lines);
        if (!nodes.empty()) (void)classifier->classification(nodes.front().first, text);
        auto hint = static_cast<KRTPasswordChangeClassifierHint>(size % 5);
        (void)classifier->clickNodes(text, hint, {});
    }
    return 0;
}
