// A prompt: what the program says to the model in one turn, as text and PNG images in order.
//
// A plain value type.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Outside/Base/Value.h"

namespace outside::lm {

struct PromptImage {
    // The image's PNG bytes (shared, not copied with the prompt).
    Value::SharedData png;
    friend bool operator==(const PromptImage& a, const PromptImage& b);
};

using PromptSegment = std::variant<std::string, PromptImage>;

class Prompt {
public:
    Prompt() = default;
    Prompt(std::string text) { segments_.emplace_back(std::move(text)); }
    Prompt(const char* text) : Prompt(std::string(text)) {}
    explicit Prompt(std::vector<PromptSegment> segments) : segments_(std::move(segments)) {}

    Prompt& addText(std::string text) { segments_.emplace_back(std::move(text)); return *this; }
    Prompt& addPNGImage(Value::SharedData png) { segments_.emplace_back(PromptImage{std::move(png)}); return *this; }

    const std::vector<PromptSegment>& segments() const { return segments_; }
    // The text segments joined by line breaks (images left out).
    std::string text() const;
    std::size_t imageCount() const;

    friend bool operator==(const Prompt&, const Prompt&) = default;

private:
    std::vector<PromptSegment> segments_;
};

}  // namespace outside::lm
