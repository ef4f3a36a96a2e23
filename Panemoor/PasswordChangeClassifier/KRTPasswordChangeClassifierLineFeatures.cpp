#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLineFeatures.h"

#include <algorithm>
#include <optional>

#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierTokenizer.h"

using namespace KRTPasswordChangeClassifierTokenizer;

namespace {

// Walks the lines above `index`, nearest first, and calls `found` with each text that would
// describe the line; `found` answers whether to go on. Answers the text still pending (a shown
// value whose label was not found) when the lines ran out.
template <typename Found>
std::optional<std::string> walkPrecedingContexts(const std::vector<std::string>& lines, int index, Found found) {
    const int depth = leadingTabCount(lines[index]);
    std::optional<std::string> pending;
    for (int i = index - 1; i >= 0; --i) {
        const auto& line = lines[i];
        auto candidate = trimmingWhitespaceAndNewlines(line);
        if (candidate.empty()) continue;
        int lineDepth = leadingTabCount(line);
        if (lineDepth > depth) continue;
        if (lineDepth == depth) {
            if (isOtherElementLine(line) || !isDescriptiveLine(candidate)) continue;
            if (pending) {
                std::string text = std::string(candidate) + " " + *pending;
                pending.reset();
                if (!found(std::move(text))) return std::nullopt;
            } else if (isValueText(candidate)) {
                pending = std::string(candidate);
            } else if (!found(std::string(candidate))) {
                return std::nullopt;
            }
        } else {
            if (!isDescriptiveLine(candidate)) continue;
            std::string text = pending ? std::string(candidate) + " " + *pending : std::string(candidate);
            pending.reset();
            if (!found(std::move(text))) return std::nullopt;
        }
    }
    return pending;
}

bool contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

}  // namespace

std::string KRTPasswordChangeClassifierLineFeatures::normalized(std::string_view text) {
    auto replaced = nodeIdentifierPattern().replacingMatches(text, "[UID]");
    return lowercased(normalizingURLs(trimmingWhitespaceAndNewlines(replaced)));
}

std::string KRTPasswordChangeClassifierLineFeatures::precedingContext(const std::vector<std::string>& lines, int index) {
    if (index <= 0 || index >= static_cast<int>(lines.size())) return {};
    std::string answer;
    auto pending = walkPrecedingContexts(lines, index, [&](std::string text) {
        answer = std::move(text);
        return false;
    });
    return pending ? *pending : answer;
}

std::vector<std::string> KRTPasswordChangeClassifierLineFeatures::precedingContexts(const std::vector<std::string>& lines, int index, int limit) {
    std::vector<std::string> results;
    if (index < 1 || index >= static_cast<int>(lines.size()) || limit < 1) return results;
    walkPrecedingContexts(lines, index, [&](std::string text) {
        results.push_back(std::move(text));
        return static_cast<int>(results.size()) < limit;
    });
    std::reverse(results.begin(), results.end());
    return results;
}

std::string KRTPasswordChangeClassifierLineFeatures::childText(const std::vector<std::string>& lines, int index, std::string_view elementType) {
    if (index < 0 || index >= static_cast<int>(lines.size()) || containerElementTypes().contains(elementType)) return {};
    const auto indent = leadingWhitespaceCount(lines[index]);
    std::string text;
    int collected = 0;
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < lines.size() && collected < 3; ++i) {
        const auto& line = lines[i];
        auto trimmed = trimmingWhitespaceAndNewlines(line);
        if (trimmed.empty() || leadingWhitespaceCount(line) <= indent) break;
        if (contains(line, "uid=")) continue;
        if (collected++) text += ' ';
        text += trimmed;
    }
    return text;
}

std::vector<std::int64_t> KRTPasswordChangeClassifierLineFeatures::attributeFlags(std::string_view line, const std::vector<std::string>& attributeKeys) {
    std::vector<std::int64_t> flags;
    flags.reserve(attributeKeys.size());
    for (const auto& key : attributeKeys) {
        bool has = false;
        if (key == "has_secure") has = securePattern().occursIn(line);
        else if (key == "has_autofilled") has = autofilledPattern().occursIn(line);
        else if (key == "has_required") has = requiredPattern().occursIn(line);
        else if (key == "has_url") has = contains(line, "url=");
        else if (key == "has_label") has = contains(line, "label=");
        else if (key == "has_name") has = contains(line, "name=");
        else if (key == "has_placeholder") has = contains(line, "placeholder=");
        else if (key == "has_value") has = valueAttributePattern().occursIn(line);
        else if (key == "has_minlength") has = contains(line, "minlength=");
        else if (key == "has_maxlength") has = contains(line, "maxlength=");
        else if (key == "has_autocomplete") has = contains(line, "autocomplete=");
        else if (key == "is_active_state") has = activeStatePattern().occursIn(line);
        flags.push_back(has ? 1 : 0);
    }
    return flags;
}

KRTPasswordChangeClassifierLineFeatures::KRTPasswordChangeClassifierLineFeatures(std::string_view line, int index, const std::vector<std::string>& lines,
                                                                                 const std::vector<std::string>& attributeKeys) {
    auto context = precedingContext(lines, index);
    if (auto match = elementTypePattern().firstMatch(line); match && match->capture) elementType = lowercased(match->capture->in(line));
    auto child = childText(lines, index, elementType);
    attributes = attributeFlags(line, attributeKeys);
    lineText = normalized(child.empty() ? std::string(line) : std::string(line) + " " + child);
    if (elementType == "button" || elementType == "link") {
        bool saysEnough = constrainedInputPattern().occursIn(lineText);
        if (!saysEnough) {
            auto texts = visibleTexts(lineText);
            saysEnough = texts.size() >= 2 || (texts.size() == 1 && characterCount(*texts.begin()) > 12);
        }
        if (!saysEnough) {
            auto contexts = precedingContexts(lines, index, 2);
            std::string joined;
            for (std::size_t i = 0; i < contexts.size(); ++i) joined += (i ? " " : "") + contexts[i];
            if (!contexts.empty()) contextWideText = normalized(joined);
        }
    }
    contextText = normalized(context);
}
