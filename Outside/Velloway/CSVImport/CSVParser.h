// A strict reader of comma-separated values (RFC 4180) for files from outside: quoted fields
// may hold commas, quotes ("" inside quotes) and line breaks; records end with CRLF or LF; a
// UTF-8 byte-order mark at the start is skipped. The text must be UTF-8 without NUL bytes, and
// the limits below bound what one file may cost. Anything else is an error, never a crash.
//
// A quote inside an unquoted field is taken as it stands (exporters write such fields); a
// quote that is never closed is an error. Blank lines are skipped.
//
// A plain value; parse() is a pure function and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::velloway {

struct CSVLimits {
    std::size_t maxBytes = 32u << 20;
    std::size_t maxRecords = 200'000;
    std::size_t maxFieldsPerRecord = 256;
    std::size_t maxFieldBytes = 64u << 10;
};

inline constexpr std::string_view kCSVParserErrorDomain = "com.zantic.Velloway.CSVParser";
enum class CSVParserErrorCode : std::int64_t {
    TooLarge = 1,          // the input is larger than maxBytes
    NotText = 2,           // invalid UTF-8 or a NUL byte
    UnterminatedQuote = 3, // a quoted field runs to the end of the input
    TooManyRecords = 4,
    TooManyFields = 5,
    FieldTooLong = 6,
    StrayCharacter = 7,    // something other than a separator follows a closing quote
};

using CSVRecord = std::vector<std::string>;

class CSVParser {
public:
    static Result<std::vector<CSVRecord>> parse(std::span<const std::uint8_t> bytes, const CSVLimits& limits = {});
};

}  // namespace outside::velloway
