// A pair of two texts, first and second (a title and its subtitle, say). Value type.
#pragma once

#include <compare>
#include <string>
#include <utility>

struct KRTPair {
    KRTPair(std::string first_, std::string second_) : first(std::move(first_)), second(std::move(second_)) {}

    std::string first;
    std::string second;
    friend bool operator==(const KRTPair&, const KRTPair&) = default;
    friend auto operator<=>(const KRTPair&, const KRTPair&) = default;
};
