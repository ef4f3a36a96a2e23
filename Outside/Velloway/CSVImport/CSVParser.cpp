#include "Outside/Velloway/CSVImport/CSVParser.h"

namespace outside::velloway {
namespace {

Error csvError(CSVParserErrorCode code, std::string description) {
    return Error::withDescription(std::string(kCSVParserErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) and no NUL.
bool isUTF8Text(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const std::uint8_t c = s[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t min;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) { length = 2; min = 0x80; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { length = 3; min = 0x800; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { length = 4; min = 0x10000; cp = c & 0x07; }
        else return false;
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

Result<std::vector<CSVRecord>> CSVParser::parse(std::span<const std::uint8_t> bytes, const CSVLimits& limits) {
    if (bytes.size() > limits.maxBytes) {
        return csvError(CSVParserErrorCode::TooLarge, "The file is larger than " + std::to_string(limits.maxBytes) + " bytes.");
    }
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    if (!isUTF8Text(bytes)) return csvError(CSVParserErrorCode::NotText, "The file is not UTF-8 text.");

    const char* p = reinterpret_cast<const char*>(bytes.data());
    const char* const end = p + bytes.size();
    std::vector<CSVRecord> records;
    CSVRecord record;
    std::string field;
    bool recordHasContent = false;  // false for a line that is still blank

    auto endField = [&]() -> std::optional<Error> {
        if (record.size() >= limits.maxFieldsPerRecord) {
            return csvError(CSVParserErrorCode::TooManyFields, "A row has more than " + std::to_string(limits.maxFieldsPerRecord) + " fields.");
        }
        record.push_back(std::move(field));
        field.clear();
        return std::nullopt;
    };
    auto endRecord = [&]() -> std::optional<Error> {
        if (!recordHasContent) return std::nullopt;  // blank line
        if (auto e = endField()) return e;
        if (records.size() >= limits.maxRecords) {
            return csvError(CSVParserErrorCode::TooManyRecords, "The file has more than " + std::to_string(limits.maxRecords) + " rows.");
        }
        records.push_back(std::move(record));
        record.clear();
        recordHasContent = false;
        return std::nullopt;
    };
    auto append = [&](const char* from, const char* to) -> std::optional<Error> {
        if (field.size() + static_cast<std::size_t>(to - from) > limits.maxFieldBytes) {
            return csvError(CSVParserErrorCode::FieldTooLong, "A field is longer than " + std::to_string(limits.maxFieldBytes) + " bytes.");
        }
        field.append(from, to);
        return std::nullopt;
    };

    while (p < end) {
        if (*p == '"' && field.empty()) {
            // Quoted field.
            recordHasContent = true;
            ++p;
            for (;;) {
                const char* run = p;
                while (p < end && *p != '"') ++p;
                if (auto e = append(run, p)) return *e;
                if (p == end) return csvError(CSVParserErrorCode::UnterminatedQuote, "A quoted field is not closed.");
                ++p;  // the quote
                if (p < end && *p == '"') {
                    if (auto e = append(p, p + 1)) return *e;
                    ++p;
                    continue;
                }
                break;
            }
            if (p < end && *p != ',' && *p != '\n' && *p != '\r') {
                return csvError(CSVParserErrorCode::StrayCharacter, "Text follows a closing quote.");
            }
            continue;
        }
        const char c = *p;
        if (c == ',') {
            recordHasContent = true;
            if (auto e = endField()) return *e;
            ++p;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && p + 1 < end && p[1] == '\n') ++p;
            ++p;
            if (auto e = endRecord()) return *e;
        } else {
            const char* run = p;
            while (p < end && *p != ',' && *p != '\n' && *p != '\r') ++p;
            recordHasContent = true;
            if (auto e = append(run, p)) return *e;
        }
    }
    if (auto e = endRecord()) return *e;
    return records;
}

}  // namespace outside::velloway
