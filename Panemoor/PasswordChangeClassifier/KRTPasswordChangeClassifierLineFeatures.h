// What one element line becomes before it is classified: its own normalised text (with the texts
// of its first children), the nearest preceding text that can describe it, a wider preceding
// context for buttons and links that say little themselves, its element type and its attribute
// flags.
//
// Normalising a text: node identifiers become "[UID]", white space and newlines are trimmed at
// both ends, url attributes are cut to their last path component, and all is lower-cased.
//
// Pure values and functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct KRTPasswordChangeClassifierLineFeatures {
    std::string lineText;
    std::string contextText;
    std::string contextWideText;
    std::string elementType;
    // One entry per attribute key, in that order: 1 when the line has the attribute, else 0.
    std::vector<std::int64_t> attributes;

    KRTPasswordChangeClassifierLineFeatures(std::string_view line, int index, const std::vector<std::string>& lines,
                                            const std::vector<std::string>& attributeKeys);

    // The nearest preceding text that describes the line at `index`, raw; empty when none.
    static std::string precedingContext(const std::vector<std::string>& lines, int index);
    // Up to `limit` such texts, raw, the farthest first.
    static std::vector<std::string> precedingContexts(const std::vector<std::string>& lines, int index, int limit);
    // Up to three texts of the element's children, joined by a blank.
    static std::string childText(const std::vector<std::string>& lines, int index, std::string_view elementType);
    static std::vector<std::int64_t> attributeFlags(std::string_view line, const std::vector<std::string>& attributeKeys);
    static std::string normalized(std::string_view text);
};
