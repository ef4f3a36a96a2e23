// The paragraph style's default writing direction of a language: right to left for the
// languages written so (Arabic, Aramaic, Divehi, Persian, Hebrew, Kashmiri, Kurdish, Pashto,
// Sindhi, Uyghur, Urdu, Yiddish), left to right for every other. A language is an identifier
// such as "ar" or "he-IL" (its first part decides); none means the user's first preferred
// language (Bundle::preferredLanguages), or left to right when there is none. Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace outside {

enum class WritingDirection { LeftToRight = 0, RightToLeft = 1 };

WritingDirection defaultWritingDirectionForLanguage(const std::optional<std::string>& language);

}  // namespace outside
