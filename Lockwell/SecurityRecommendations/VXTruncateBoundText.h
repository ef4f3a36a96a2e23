// Keeps a bound text within a number of user-perceived characters (grapheme clusters, not bytes):
// a text field's view wraps its binding in truncateBoundTextToLimit inside its body. When the
// text is over the limit, one block on the main queue cuts it to its first `limit` characters,
// reading the text again when it runs; the text is never written while the view is evaluated.
// Returns the binding it was given. Main queue.
#pragma once

#include <cstddef>
#include <string>

#include "Outside/UI/Binding.h"

outside::ui::Binding<std::string> truncateBoundTextToLimit(std::size_t limit, outside::ui::Binding<std::string> text);

// The first `limit` grapheme clusters of `text` (all of it when it has no more).
std::string VXPrefixOfCharacters(const std::string& text, std::size_t limit);
// The number of user-perceived characters of `text`.
std::size_t VXCharacterCount(const std::string& text);
