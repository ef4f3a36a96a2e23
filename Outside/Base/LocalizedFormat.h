// Fills a localised format with arguments, without ever handing the format to printf: the
// format comes from a string table, which is data, and a translated table must not be able
// to read arbitrary memory.
//
// Placeholders: %[n$][flags][width][.precision][length]conversion
//   n$          positional argument (1-based); placeholders without it take the next argument
//   flags       '-' (left-align), '0' (zero-pad), '+', ' '
//   length      hh h l ll q z t j L (accepted and ignored: the argument's own type counts)
//   conversion  @ s     the argument as text (numbers in decimal)
//               d i u   an integer argument in decimal
//               x X o   an integer argument in hexadecimal or octal
//               f F e E g G   a number (integers are converted)
//               %%      a literal percent sign
// Anything else, a missing argument or an argument of the wrong kind fails with
// BundleErrorCode::invalidFormat rather than printing something wrong. Stateless; safe from
// any thread.
//
// Given a locale (a tag such as "de-DE"; Bundle::formattingLocale() is the user's), numbers are
// written as that locale writes them (LocalizedNumber.h): integers under @ s d i u with its
// digits and grouping, and f F with its digits and decimal separator. Zero-padded fields, the
// other bases and conversions, and an empty locale keep plain ASCII digits.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside {

Result<std::string> formatLocalized(std::string_view format, std::span<const Value> arguments);

inline Result<std::string> formatLocalized(std::string_view format, std::initializer_list<Value> arguments) {
    return formatLocalized(format, std::span<const Value>(arguments.begin(), arguments.size()));
}

Result<std::string> formatLocalized(std::string_view format, std::span<const Value> arguments, std::string_view locale);

inline Result<std::string> formatLocalized(std::string_view format, std::initializer_list<Value> arguments, std::string_view locale) {
    return formatLocalized(format, std::span<const Value>(arguments.begin(), arguments.size()), locale);
}

}  // namespace outside
