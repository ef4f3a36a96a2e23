// One address the completion of the address field matched (a visited page, a bookmark, an
// open tab): its address as stored, its title, and what it was matched from. Shared; equal when
// every field is.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KRTURLCompletionMatch {
public:
    KRTURLCompletionMatch(std::optional<std::string> originalURLString, std::string title)
        : originalURLString_(std::move(originalURLString)), title_(std::move(title)) {}

    const std::optional<std::string>& originalURLString() const { return originalURLString_; }
    const std::string& title() const { return title_; }

    bool operator==(const KRTURLCompletionMatch&) const = default;
    std::size_t hash() const {
        const std::size_t url = originalURLString_ ? std::hash<std::string>{}(*originalURLString_) : 0x9e37;
        return url * 31 + std::hash<std::string>{}(title_);
    }

private:
    std::optional<std::string> originalURLString_;
    std::string title_;
};
using KRTURLCompletionMatchPtr = std::shared_ptr<const KRTURLCompletionMatch>;
