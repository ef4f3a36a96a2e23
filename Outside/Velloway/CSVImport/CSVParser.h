// A strict reader of comma-separated values (RFC 4180) for files from outside: quoted fields
// may hold commas, quotes ("" inside quotes) and line breaks; records end with CRLF or LF; a
// UTF-8 byte-order mark at the start is skipped. The text must be UTF-8 without NUL bytes, and
// the limits below bound what one file may cost. Anything else is an error, never a crash.
//
// A quote inside an unquoted field is taken as it stands (exporters write such fields); a
// quote that is never closed is an error. Blank lines are skipped. A line break inside a
// quoted field reads as "\n" whether the file wrote CRLF or LF.
//
// `table` reads the text in one pass and keeps, for each field, only where it lies in the text:
// a field's string is made when it is asked for, once, quotes undone. `parse` hands out every
// field as a string.
//
// Plain values; parse() and table() are pure functions and thread-safe; a CSVTable is
// immutable once made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// The records of one file: its text and where each field lies in it.
class CSVTable {
public:
    std::size_t recordCount() const { return recordStarts_.size() - 1; }
    std::size_t fieldCount(std::size_t record) const { return recordStarts_[record + 1] - recordStarts_[record]; }
    // False beyond the record's last field too.
    bool hasField(std::size_t record, std::size_t field) const {
        return field < fieldCount(record) && spans_[recordStarts_[record] + field].length != 0;
    }
    // The field's text ("" beyond the record's last field).
    std::string field(std::size_t record, std::size_t field) const;
    CSVRecord record(std::size_t record) const;

private:
    friend class CSVParser;
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;  // of the field as it reads
        std::uint32_t raw = 0;     // of its text in the file, inside the quotes
        bool plain = true;         // no doubled quote nor CRLF: the text is the field
    };
    std::string text_;
    std::vector<Span> spans_;
    std::vector<std::uint32_t> recordStarts_{0};
};

class CSVParser {
public:
    static Result<CSVTable> table(std::string text, const CSVLimits& limits = {});
    static Result<CSVTable> table(std::span<const std::uint8_t> bytes, const CSVLimits& limits = {});
    static Result<std::vector<CSVRecord>> parse(std::span<const std::uint8_t> bytes, const CSVLimits& limits = {});
};

}  // namespace outside::velloway
