// A stretch of a text that is a link (the "linkRuns" hint of a text, a list of these): bytes
// [begin, end) of the text's UTF-8, on whole characters, and the address it links to. The link
// is drawn in the text and followed by a click on it, which hands the address to the text's
// `env::openURL` action (a view that handles its links itself puts its own action there).
#pragma once

#include <cstddef>
#include <string>

namespace outside::ui {

struct TextLinkRun {
    std::size_t begin = 0, end = 0;
    std::string url;
    bool operator==(const TextLinkRun&) const = default;
};

}  // namespace outside::ui
