/*
 * Checks the text of a CSV file, cuts it into fields in one pass and makes strings from those
 * fields on demand. The size, byte-order mark and encoding are dealt with first; the main loop
 * then scans one field or separator at a time, while endField and endRecord append to the table's
 * spans and record starts. Spans are offsets into the text the table owns, and CSVTable::field
 * undoes the quoting when it reads them back. The first limit or syntax rule broken ends the pass
 * with an error and no table.
 */
#include "Outside/Velloway/CSVImport/CSVParser.h"

#include <cstring>

namespace outside::velloway {
namespace {

Error csvError(CSVParserErrorCode code, std::string description) {
    return Error::withDescription(std::string(kCSVParserErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) and no NUL. Runs of
// ASCII are checked eight bytes at a time.
bool isUTF8Text(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        if (i + 8 <= n) {
            // Copied rather than read through a cast pointer, since s.data() + i need not be
            // aligned for a 64-bit load.
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            const bool ascii = (word & 0x8080808080808080ull) == 0;
            // Subtracting 1 from a zero byte borrows and sets its top bit, and ~word lets that bit
            // through: 0x00 gives 0xFF & 0xFF, while 0x41 gives 0x40 & 0xBE, whose top bit is
            // clear. A borrow can also mark the byte above a zero, but only when a zero exists, so
            // the yes or no stays exact.
            const bool hasNul = ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
            // A word that fails is not refused here: the code below judges one character, then the
            // next turn tries eight bytes again.
            if (ascii && !hasNul) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<std::uint8_t>(s[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        // The smallest code point that needs this length, which exposes overlong forms: C0 80
        // decodes to 0, below 0x80, and is refused, while C3 A9 gives (3 << 6) | 0x29 = 0xE9 and
        // passes.
        std::uint32_t min;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) { length = 2; min = 0x80; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { length = 3; min = 0x800; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { length = 4; min = 0x10000; cp = c & 0x07; }
        else return false;
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(s[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

// The record must be below recordCount(), since only the field index is checked.
std::string CSVTable::field(std::size_t record, std::size_t index) const {
    if (index >= fieldCount(record)) return {};
    const Span& span = spans_[recordStarts_[record] + index];
    const char* from = text_.data() + span.offset;
    if (span.plain) return std::string(from, span.length);
    // Quotes doubled inside the field stand for one; a CRLF inside it reads as LF.
    std::string out;
    out.reserve(span.length);
    // The walk covers the raw bytes, not the length as read: a""b is 4 raw bytes and reads as 3.
    const char* const to = from + span.raw;
    while (from < to) {
        const char c = *from++;
        // For a doubled quote the second is stepped over and the first pushed. For a CRLF the CR
        // is dropped and the next turn pushes the LF; a lone CR is kept.
        if (c == '"' && from < to && *from == '"') ++from;
        else if (c == '\r' && from < to && *from == '\n') continue;
        out.push_back(c);
    }
    return out;
}

CSVRecord CSVTable::record(std::size_t record) const {
    CSVRecord out;
    out.reserve(fieldCount(record));
    for (std::size_t i = 0; i < fieldCount(record); ++i) out.push_back(field(record, i));
    return out;
}

Result<CSVTable> CSVParser::table(std::span<const std::uint8_t> bytes, const CSVLimits& limits) {
    // Checked before the bytes are copied into a string.
    if (bytes.size() > limits.maxBytes) {
        return csvError(CSVParserErrorCode::TooLarge, "The file is larger than " + std::to_string(limits.maxBytes) + " bytes.");
    }
    return table(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limits);
}

Result<CSVTable> CSVParser::table(std::string text, const CSVLimits& limits) {
    // The places of fields are kept in 32 bits.
    if (text.size() > limits.maxBytes || text.size() > UINT32_MAX) {
        return csvError(CSVParserErrorCode::TooLarge, "The file is larger than " + std::to_string(limits.maxBytes) + " bytes.");
    }
    std::size_t start = 0;
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    if (!isUTF8Text(std::string_view(text).substr(start))) return csvError(CSVParserErrorCode::NotText, "The file is not UTF-8 text.");

    CSVTable table;
    table.text_ = std::move(text);
    // Taken only after the move, because moving a short string can change where its characters
    // live. Offsets count from here, so they include a skipped byte-order mark.
    const char* const base = table.text_.data();
    const char* p = base + start;
    const char* const end = base + table.text_.size();
    std::size_t fieldsInRecord = 0;
    bool recordHasContent = false;  // false for a line that is still blank
    CSVTable::Span field;
    bool fieldOpen = false;

    // Stores the field just scanned or, if none is open, an empty one: in "a,,b" the second comma
    // finds no open field and adds an empty span.
    auto endField = [&]() -> std::optional<Error> {
        if (fieldsInRecord >= limits.maxFieldsPerRecord) {
            return csvError(CSVParserErrorCode::TooManyFields, "A row has more than " + std::to_string(limits.maxFieldsPerRecord) + " fields.");
        }
        if (!fieldOpen) field = CSVTable::Span{static_cast<std::uint32_t>(p - base), 0, 0, true};
        table.spans_.push_back(field);
        ++fieldsInRecord;
        fieldOpen = false;
        return std::nullopt;
    };
    auto endRecord = [&]() -> std::optional<Error> {
        // Only a line without any character is blank: "" in quotes makes a record of one empty
        // field, and "a," one of two fields.
        if (!recordHasContent) return std::nullopt;  // blank line
        if (auto e = endField()) return e;
        if (table.recordCount() >= limits.maxRecords) {
            return csvError(CSVParserErrorCode::TooManyRecords, "The file has more than " + std::to_string(limits.maxRecords) + " rows.");
        }
        // Marks both the end of this record and the start of the next, so there is one more entry
        // than records: "a,b" then "c" leaves {0, 2, 3}. The last field must already be stored.
        table.recordStarts_.push_back(static_cast<std::uint32_t>(table.spans_.size()));
        fieldsInRecord = 0;
        recordHasContent = false;
        return std::nullopt;
    };
    auto tooLong = [&](std::size_t length) { return length > limits.maxFieldBytes; };
    const auto fieldTooLong = [&] {
        return csvError(CSVParserErrorCode::FieldTooLong, "A field is longer than " + std::to_string(limits.maxFieldBytes) + " bytes.");
    };

    while (p < end) {
        const char c = *p;
        if (c == '"' && !fieldOpen) {
            // Quoted field: its text runs to the quote that is not doubled.
            recordHasContent = true;
            const char* const from = ++p;
            std::size_t folded = 0;  // doubled quotes and CRLFs, each one byte shorter as read
            for (;;) {
                const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                const char* const segmentEnd = quote ? quote : end;
                for (const char* cr = p; (cr = static_cast<const char*>(std::memchr(cr, '\r', static_cast<std::size_t>(segmentEnd - cr))));) {
                    if (cr + 1 < segmentEnd && cr[1] == '\n') ++folded;
                    ++cr;
                }
                if (!quote) return csvError(CSVParserErrorCode::UnterminatedQuote, "A quoted field is not closed.");
                p = quote + 1;
                if (p < end && *p == '"') {
                    ++folded;
                    ++p;
                    // Tested at each doubled quote too, so an overlong field full of them is
                    // refused before its end is found.
                    if (tooLong(static_cast<std::size_t>(p - from) - folded)) return fieldTooLong();
                    continue;
                }
                break;
            }
            // p is one past the closing quote. For "a""b" in quotes, raw is 4, folded is 1 and the
            // length as read is 3.
            const auto raw = static_cast<std::size_t>(p - 1 - from);
            if (tooLong(raw - folded)) return fieldTooLong();
            field = CSVTable::Span{static_cast<std::uint32_t>(from - base), static_cast<std::uint32_t>(raw - folded),
                                   static_cast<std::uint32_t>(raw), folded == 0};
            fieldOpen = true;
            // The field stays open; the separator that follows, or the end of the input, stores
            // it.
            if (p < end && *p != ',' && *p != '\n' && *p != '\r') {
                return csvError(CSVParserErrorCode::StrayCharacter, "Text follows a closing quote.");
            }
            continue;
        }
        if (c == ',') {
            recordHasContent = true;
            if (auto e = endField()) return *e;
            ++p;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && p + 1 < end && p[1] == '\n') ++p;
            ++p;
            if (auto e = endRecord()) return *e;
        } else {
            const char* const from = p;
            while (p < end && *p != ',' && *p != '\n' && *p != '\r') ++p;
            recordHasContent = true;
            const auto length = static_cast<std::size_t>(p - from);
            if (tooLong(length)) return fieldTooLong();
            field = CSVTable::Span{static_cast<std::uint32_t>(from - base), static_cast<std::uint32_t>(length),
                                   static_cast<std::uint32_t>(length), true};
            fieldOpen = true;
        }
    }
    // Stores a last record that has no line break after it; after a final line break it adds
    // nothing.
    if (auto e = endRecord()) return *e;
    return table;
}

Result<std::vector<CSVRecord>> CSVParser::parse(std::span<const std::uint8_t> bytes, const CSVLimits& limits) {
    auto parsed = table(bytes, limits);
    if (!parsed) return parsed.error();
    std::vector<CSVRecord> records;
    records.reserve(parsed->recordCount());
    for (std::size_t r = 0; r < parsed->recordCount(); ++r) records.push_back(parsed->record(r));
    return records;
}

}  // namespace outside::velloway
