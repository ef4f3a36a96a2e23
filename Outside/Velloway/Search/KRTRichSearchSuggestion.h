// What a search suggestion knows beyond its text: a subtitle and the entity it names, passed
// back to the search engine as a URL parameter. Shared; equal when every field is.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KRTRichSearchSuggestion {
public:
    KRTRichSearchSuggestion(std::optional<std::string> subtitle, std::optional<std::string> entityIDURLParameter)
        : subtitle_(std::move(subtitle)), entityIDURLParameter_(std::move(entityIDURLParameter)) {}

    const std::optional<std::string>& subtitle() const { return subtitle_; }
    const std::optional<std::string>& entityIDURLParameter() const { return entityIDURLParameter_; }

    bool operator==(const KRTRichSearchSuggestion&) const = default;
    std::size_t hash() const {
        const std::hash<std::string> h;
        return (subtitle_ ? h(*subtitle_) : 0x51) * 31 + (entityIDURLParameter_ ? h(*entityIDURLParameter_) : 0x52);
    }

private:
    std::optional<std::string> subtitle_;
    std::optional<std::string> entityIDURLParameter_;
};
using KRTRichSearchSuggestionPtr = std::shared_ptr<const KRTRichSearchSuggestion>;
