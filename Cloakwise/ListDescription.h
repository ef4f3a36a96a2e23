// The description of a list of values that describe themselves: their descriptions in order,
// joined by ", " inside parentheses, "()" for an empty list.
#pragma once

#include <string>
#include <vector>

namespace Cloakwise {

template <typename Element>
std::string describeList(const std::vector<Element>& elements) {
    std::string text = "(";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        text += i ? ", " : "";
        text += elements[i].description();
    }
    return text + ")";
}

}  // namespace Cloakwise
