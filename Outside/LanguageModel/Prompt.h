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
    // What the program calls the image ("" for none): equal images of one conversation may
    // share one, so the model can tell which images are the same.
    std::string identifier;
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
    Prompt& addPNGImage(Value::SharedData png, std::string identifier = {}) {
        segments_.emplace_back(PromptImage{std::move(png), std::move(identifier)});
        return *this;
    }
    // The identifiers of the images, in order.
    std::vector<std::string> imageIdentifiers() const;

    const std::vector<PromptSegment>& segments() const { return segments_; }
    // The text segments joined by line breaks (images left out).
    std::string text() const;
    std::size_t imageCount() const;

    friend bool operator==(const Prompt&, const Prompt&) = default;

private:
    std::vector<PromptSegment> segments_;
};

}  // namespace outside::lm
