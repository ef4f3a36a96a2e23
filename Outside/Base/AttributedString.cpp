/*
 * Keeps a text and its attribute runs in step while either is edited. Every edit of a range first
 * splits the runs at both ends, so that the rest of the work deals in whole runs and never in
 * parts of one. Positions are clipped to the text, and no edit leaves an empty run behind.
 */
#include "Outside/Base/AttributedString.h"

#include <algorithm>

namespace outside {

namespace {
// Lets attributesAtIndex return a reference even when no run holds the index.
const Value::Dictionary kNoAttributes;
}

AttributedString::AttributedString(std::string text, Value::Dictionary attributes) : text_(std::move(text)) {
    // Attributes given with an empty text are dropped, as there is no run to carry them.
    if (!text_.empty()) runs_.push_back({{0, text_.size()}, std::move(attributes)});
}

const Value::Dictionary& AttributedString::attributesAtIndex(std::size_t index, AttributedStringRange* effectiveRange) const {
    for (const auto& run : runs_)
        if (index >= run.range.location && index < run.range.end()) {
            if (effectiveRange) *effectiveRange = run.range;
            return run.attributes;
        }
    if (effectiveRange) *effectiveRange = {index, 0};
    return kNoAttributes;
}

void AttributedString::append(const AttributedString& other) {
    // Taken before the text grows: appending "cd" to "ab" moves the run {0, 2} to {2, 2}.
    std::size_t offset = text_.size();
    text_ += other.text_;
    for (auto run : other.runs_) {
        run.range.location += offset;
        runs_.push_back(std::move(run));
    }
}

void AttributedString::splitAt(std::size_t index) {
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        auto& run = runs_[i];
        // An index on a boundary or outside the text needs no split.
        if (index <= run.range.location || index >= run.range.end()) continue;
        // The tail is built before the run is shortened, since end() depends on the length.
        // Splitting {0, 5} at 2 gives {0, 2} and {2, 3}.
        Run tail{{index, run.range.end() - index}, run.attributes};
        run.range.length = index - run.range.location;
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
        // The insertion may have moved the runs, so the reference above must not be used again.
        return;
    }
}

void AttributedString::updateRuns(AttributedStringRange range, const std::function<void(Value::Dictionary&)>& update) {
    std::size_t start = std::min(range.location, text_.size()), end = std::min(range.end(), text_.size());
    if (start >= end) return;
    splitAt(start);
    splitAt(end);
    for (auto& run : runs_)
        if (run.range.location >= start && run.range.end() <= end) update(run.attributes);
}

void AttributedString::setAttributes(const Value::Dictionary& attributes, AttributedStringRange range) {
    updateRuns(range, [&](Value::Dictionary& runAttributes) { runAttributes = attributes; });
}

void AttributedString::addAttribute(std::string_view name, const Value& value, AttributedStringRange range) {
    updateRuns(range, [&](Value::Dictionary& runAttributes) { runAttributes[std::string(name)] = value; });
}

void AttributedString::replaceCharacters(AttributedStringRange range, const std::string& text) {
    std::size_t start = std::min(range.location, text_.size()), end = std::min(range.end(), text_.size());
    Value::Dictionary attributes;
    // Copied before the splits, which can invalidate a reference into the runs. An insertion at
    // offset 0 has no character before it and gets no attributes.
    if (start < end || start > 0) attributes = attributesAtIndex(start < end ? start : start - 1);
    splitAt(start);
    splitAt(end);
    std::vector<Run> kept;
    for (auto& run : runs_) {
        if (run.range.location >= start && run.range.end() <= end) continue;  // replaced
        if (run.range.location >= end) {
            // Subtracting first cannot go below zero, as the location is at least end. Replacing
            // {1, 2} with four bytes moves a run from 3 to 5.
            run.range.location = run.range.location - (end - start) + text.size();
        }
        kept.push_back(std::move(run));
    }
    if (!text.empty()) {
        // The new run goes before the first kept run at or after start, which keeps the runs in
        // text order.
        auto at = std::find_if(kept.begin(), kept.end(), [&](const Run& r) { return r.range.location >= start; });
        kept.insert(at, Run{{start, text.size()}, std::move(attributes)});
    }
    runs_ = std::move(kept);
    text_.replace(start, end - start, text);
}

}  // namespace outside
