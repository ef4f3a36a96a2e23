// Text written into an XML document, as an element's text or a double-quoted attribute's
// value: the characters that would be read as markup ("&", "<", ">", '"') are escaped, so the
// text reads back as itself whatever it holds.
#pragma once

#include <string>
#include <string_view>

namespace outside {

std::string xmlEscapedText(std::string_view text);

}  // namespace outside
