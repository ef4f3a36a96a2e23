/*
 * Copies text byte by byte, putting entities for four characters; multi-byte UTF-8 passes through
 * intact, since its bytes never equal these.
 */
#include "Outside/Base/XMLText.h"

namespace outside {

std::string xmlEscapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace outside
