// A text with attributes on its runs: each run is a byte range of the UTF-8 text with a
// dictionary of attributes. Runs keep the boundaries they were made with (two neighbouring
// runs with equal attributes stay two runs), so a string records how it was put together.
// Ranges are byte offsets; callers keep them on character boundaries.
//
// A plain value type; thread-safe as any value is.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"

namespace outside {

// Attribute names the toolkit draws.
inline constexpr std::string_view kLinkAttributeName = "link";                       // a URL string
inline constexpr std::string_view kAttachmentAttributeName = "attachment";           // a text attachment (dictionary)
inline constexpr std::string_view kWritingDirectionAttributeName = "writingDirection";  // an array of integers

// Writing direction values: embedding (0) or override (2), plus left-to-right (0) or right-to-left (1).
inline constexpr std::int64_t kWritingDirectionLeftToRightEmbedding = 0;

struct AttributedStringRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const AttributedStringRange&) const = default;
};

class AttributedString {
public:
    struct Run {
        AttributedStringRange range;
        Value::Dictionary attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, Value::Dictionary attributes = {});

    const std::string& string() const { return text_; }
    std::size_t length() const { return text_.size(); }
    const std::vector<Run>& runs() const { return runs_; }

    // The attributes at `index` (< length) and the range of the run holding it.
    const Value::Dictionary& attributesAtIndex(std::size_t index, AttributedStringRange* effectiveRange = nullptr) const;

    void append(const AttributedString& other);
    // Replaces the attributes of `range` (clipped to the text), splitting runs at its ends.
    void setAttributes(const Value::Dictionary& attributes, AttributedStringRange range);
    void addAttribute(std::string_view name, const Value& value, AttributedStringRange range);
    // Replaces the characters of `range` with `text`, which takes the attributes of the first
    // replaced character (of the character before an empty range; none in an empty string).
    void replaceCharacters(AttributedStringRange range, const std::string& text);

    // Same text, same run boundaries, same attributes.
    bool operator==(const AttributedString&) const = default;

private:
    // Splits the run holding `index` so that a run starts there.
    void splitAt(std::size_t index);
    // Makes `range` (clipped) whole runs and updates the attributes of each.
    void updateRuns(AttributedStringRange range, const std::function<void(Value::Dictionary&)>& update);

    std::string text_;
    // Contiguous, covering the text, none empty; no runs for an empty text.
    std::vector<Run> runs_;
};

}  // namespace outside
