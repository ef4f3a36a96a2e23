// How the privacy list values hold what they are made from: by shared reference, as their maker
// hands it over, not as copies. A list its maker changes afterwards is the value's list too;
// texts are shared and never change.
#pragma once

#include <memory>
#include <string>
#include <vector>

using UQSharedText = std::shared_ptr<const std::string>;
template <typename T>
using UQSharedList = std::shared_ptr<std::vector<T>>;

// A text to hand to a value.
inline UQSharedText UQMakeText(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// The text a value holds; empty text for none.
inline const std::string& UQTextOf(const UQSharedText& text) {
    static const std::string empty;
    return text ? *text : empty;
}
