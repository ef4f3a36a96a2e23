// Text a model wrote, made safe to print. A model's words are outside input: printed raw they
// could move the cursor or recolour a terminal (escape sequences), cut a line short (NUL), or
// forge a second result line (a line break). printableText() gives one line that shows every
// character a terminal would act on as an escape, and keeps everything else as written:
//   \\ for a backslash, \n \r \t for those, \xNN for other control characters (C0, DEL) and for
//   bytes that are not UTF-8, \u{XXXX} for C1 controls, bidirectional overrides and isolates,
//   and the line and paragraph separators.
// The escapes read back unambiguously, since a backslash is itself escaped.
#pragma once

#include <string>
#include <string_view>

namespace outside::lm {

std::string printableText(std::string_view text);

}  // namespace outside::lm
