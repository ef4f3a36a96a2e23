// Case folding of ASCII letters only: host names, schemes, keys and other protocol text, where
// the rest of Unicode must stay as written. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace outside {

inline std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace outside
