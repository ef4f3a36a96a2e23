// Lower-casing of user-visible text (e-mail addresses, names) by the Unicode case rules of
// the current locale, so "ÉLODIE@MAIL.EXAMPLE" and "élodie@mail.example" compare equal.
// Text that is not valid UTF-8 is returned as it came. Thread-safe.
#pragma once

#include <string>
#include <string_view>

std::string VXLowercased(std::string_view text);
