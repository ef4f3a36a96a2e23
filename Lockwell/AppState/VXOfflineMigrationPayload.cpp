/*
 * Decodes migration links into payloads, encodes payloads back to proto3 bytes, and derives hashes
 * and debug text from them. A link passes through scheme check, base64 and the payload decoder,
 * which hands each nested entry to the entry decoder; any failure on the way rejects the whole
 * link. Fields with an unexpected number or wire type are kept as raw bytes and written back at
 * the end, so decoding and encoding again doesn't lose them. Hashing runs over the encoded form,
 * so it depends on the encoder's fixed field order.
 */
#include "Lockwell/AppState/VXOfflineMigrationPayload.h"

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URLComponents.h"

namespace {

constexpr std::string_view kDomain = "com.zantic.Lockwell.VXOfflineMigrationPayload";

// All decoding failures share one domain and code; only the description tells them apart.
outside::Error malformed(std::string what) {
    return outside::Error::withDescription(std::string(kDomain), 1, "Migration payload: " + what);
}

// Reads the proto3 binary form field by field.
class WireReader {
public:
    // Keeps a view of the bytes, not a copy, so the buffer must outlive the reader and every span
    // it hands out. position_ never passes the end, which keeps the subtractions below from
    // wrapping around. After a failed read the position may have moved, so the callers stop there.
    explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool atEnd() const { return position_ == bytes_.size(); }
    std::size_t position() const { return position_; }

    // Seven bits per byte, lowest group first, with the high bit meaning that more follow.
    // Example: 0xac 0x02 gives 0x2c (44) plus 2 << 7 (256), which is 300. Running out of bytes
    // fails, and so does a tenth byte that still has its high bit set.
    bool varint(std::uint64_t& out) {
        out = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (position_ == bytes_.size()) return false;
            const std::uint8_t byte = bytes_[position_++];
            // Nine bytes fill 63 bits, so the tenth may add only its lowest bit; anything more
            // would be shifted out unnoticed.
            if (shift == 63 && (byte & 0x7e)) return false;  // more than 64 bits
            out |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return true;
        }
        return false;
    }
    bool lengthDelimited(std::span<const std::uint8_t>& out) {
        std::uint64_t length = 0;
        // The length is compared as a 64-bit number with what is left, before it is narrowed or
        // added, so a huge length can't wrap the position.
        if (!varint(length) || length > bytes_.size() - position_) return false;
        out = bytes_.subspan(position_, static_cast<std::size_t>(length));
        position_ += static_cast<std::size_t>(length);
        return true;
    }
    // Skips the value of a field of this wire type; false for a malformed or unknown type.
    bool skip(std::uint32_t wireType) {
        std::uint64_t ignored = 0;
        std::span<const std::uint8_t> span;
        switch (wireType) {
            case 0: return varint(ignored);
            // Wire type 1 is a fixed 64-bit value and type 5 a fixed 32-bit one; no known field
            // here uses them, so they are only stepped over.
            case 1: return advance(8);
            case 2: return lengthDelimited(span);
            case 5: return advance(4);
            default: return false;  // groups are not part of proto3
        }
    }
    // The bytes from an earlier position up to the current one. Called with the position before a
    // header, it returns header and value together, ready to be written back unchanged.
    std::span<const std::uint8_t> slice(std::size_t from) const { return bytes_.subspan(from, position_ - from); }

private:
    bool advance(std::size_t n) {
        if (n > bytes_.size() - position_) return false;
        position_ += n;
        return true;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Decodes each sequence to its code point and then checks the value. Example: 0xe2 0x82 0xac
// starts with 2, becomes 0x82 and then 0x20ac, which is at least 0x800 and so valid in three
// bytes. Empty input is valid.
bool validUTF8(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if ((c & 0xe0) == 0xc0) {
            n = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            n = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its n continuation bytes must all be there, so more than n bytes have
        // to remain; this keeps the loop below within the span.
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // Indexed by the number of continuation bytes: the smallest code point that needs that
        // length. It rejects overlong forms, such as 0xc0 0x80, which decodes to 0. The other
        // tests reject values above the Unicode range and surrogates.
        const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < smallest[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += n + 1;
    }
    return true;
}

// Reads a field header; `field` and `wireType` out.
bool header(WireReader& reader, std::uint32_t& field, std::uint32_t& wireType) {
    std::uint64_t tag = 0;
    if (!reader.varint(tag)) return false;
    // Example: tag 0x0a is field 1 with wire type 2. The range test below uses the full 64-bit
    // number, because this cast could turn an oversized field number into a small valid one.
    field = static_cast<std::uint32_t>(tag >> 3);
    wireType = static_cast<std::uint32_t>(tag & 7);
    return field != 0 && (tag >> 3) <= 0x1fffffff;
}

// Writes the proto3 binary form; each field only when it is not its default.
class WireWriter {
public:
    void varintField(std::uint32_t field, std::uint64_t value) {
        // Zero is the proto3 default and is left out; the decoder gets it back from the field's
        // initial value.
        if (value == 0) return;
        varint(std::uint64_t{field} << 3);
        varint(value);
    }
    // An enumeration or int32: a negative number goes out as its ten-byte sign extension.
    void signedField(std::uint32_t field, std::int32_t value) { varintField(field, static_cast<std::uint64_t>(std::int64_t{value})); }
    void bytesField(std::uint32_t field, std::span<const std::uint8_t> value, bool evenWhenEmpty = false) {
        if (value.empty() && !evenWhenEmpty) return;
        // Wire type 2, so field 1 gets tag 0x0a. An empty value written on request is the tag
        // followed by a zero length: 0x0a 0x00.
        varint((std::uint64_t{field} << 3) | 2);
        varint(value.size());
        raw(value);
    }
    void textField(std::uint32_t field, std::string_view value) {
        bytesField(field, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    }
    void raw(std::span<const std::uint8_t> value) { bytes_.insert(bytes_.end(), value.begin(), value.end()); }
    // Moves the buffer out, so it is the last call on a writer.
    outside::Data take() { return std::move(bytes_); }

private:
    // The body runs at least once so that 0 still gives one byte, which the length of an empty
    // entry needs. Example: 300 gives 0xac, then 0x02.
    void varint(std::uint64_t value) {
        do {
            const auto low = static_cast<std::uint8_t>(value & 0x7f);
            value >>= 7;
            bytes_.push_back(static_cast<std::uint8_t>(low | (value ? 0x80 : 0)));
        } while (value);
    }
    outside::Data bytes_;
};

}  // namespace

// Fields go out in ascending number and unknown ones last, whatever order they were read in, so
// equal contents give equal bytes.
outside::Data VXOfflineMigrationPayload::OTPParameters::serializedData() const {
    WireWriter writer;
    writer.bytesField(1, secret);
    writer.textField(2, name);
    writer.textField(3, issuer);
    writer.signedField(4, algorithm.rawValue);
    writer.signedField(5, digits.rawValue);
    writer.signedField(6, type.rawValue);
    writer.varintField(7, counter);
    writer.raw(unknownFields);
    return writer.take();
}

outside::Data VXOfflineMigrationPayload::serializedData() const {
    WireWriter writer;
    // An entry of all defaults is still an entry: it goes out as an empty field 1.
    for (const auto& entry : otpParameters) writer.bytesField(1, entry.serializedData(), true);
    writer.signedField(2, version);
    writer.varintField(3, batchSize);
    writer.varintField(4, batchIndex);
    writer.varintField(5, batchID);
    writer.raw(unknownFields);
    return writer.take();
}

// Reads fields in any order until the bytes run out; empty input gives an entry of all defaults.
// When a known field is repeated, the last one replaces the earlier ones.
outside::Result<VXOfflineMigrationPayload::OTPParameters> VXOfflineMigrationPayload::OTPParameters::decode(
    std::span<const std::uint8_t> bytes) {
    OTPParameters p;
    WireReader reader(bytes);
    while (!reader.atEnd()) {
        // Taken before the header is read, so that an unknown field can be kept with its tag.
        const std::size_t start = reader.position();
        std::uint32_t field = 0, wireType = 0;
        if (!header(reader, field, wireType)) return malformed("bad field header in an entry");
        std::uint64_t number = 0;
        std::span<const std::uint8_t> span;
        // The number and the wire type must both fit: fields 1 to 3 are length-delimited, 4 to 7
        // are varints. Example: tag 0x22 is field 4 with wire type 2, so it is kept as unknown
        // instead of being read as the algorithm.
        const bool known = field >= 1 && field <= 7 && wireType == (field <= 3 ? 2u : 0u);
        if (!known) {
            if (!reader.skip(wireType)) return malformed("truncated field in an entry");
            const auto raw = reader.slice(start);
            p.unknownFields.insert(p.unknownFields.end(), raw.begin(), raw.end());
            continue;
        }
        if (field <= 3) {
            if (!reader.lengthDelimited(span)) return malformed("truncated text in an entry");
            // The secret is raw bytes and may hold anything; only name and issuer have to be text.
            if (field > 1 && !validUTF8(span)) return malformed("text that is not UTF-8");
            if (field == 1) p.secret.assign(span.begin(), span.end());
            else (field == 2 ? p.name : p.issuer).assign(span.begin(), span.end());
            continue;
        }
        if (!reader.varint(number)) return malformed("truncated number in an entry");
        // Keeps the low 32 bits, which undoes the sign extension of the encoder: ten bytes for -1
        // read as all ones and become -1 again. Numbers without a name are kept as they are, not
        // rejected.
        const auto asEnum = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
        switch (field) {
            case 4: p.algorithm.rawValue = asEnum; break;
            case 5: p.digits.rawValue = asEnum; break;
            case 6: p.type.rawValue = asEnum; break;
            default: p.counter = number; break;
        }
    }
    return p;
}

// Same loop as for an entry, but field 1 repeats: each occurrence appends an entry, in the order
// of the bytes, while a repeated number replaces the earlier one.
outside::Result<VXOfflineMigrationPayload> VXOfflineMigrationPayload::decode(std::span<const std::uint8_t> bytes) {
    VXOfflineMigrationPayload payload;
    WireReader reader(bytes);
    while (!reader.atEnd()) {
        const std::size_t start = reader.position();
        std::uint32_t field = 0, wireType = 0;
        if (!header(reader, field, wireType)) return malformed("bad field header");
        const bool known = field >= 1 && field <= 5 && wireType == (field == 1 ? 2u : 0u);
        if (!known) {
            if (!reader.skip(wireType)) return malformed("truncated field");
            const auto raw = reader.slice(start);
            payload.unknownFields.insert(payload.unknownFields.end(), raw.begin(), raw.end());
            continue;
        }
        if (field == 1) {
            std::span<const std::uint8_t> span;
            if (!reader.lengthDelimited(span)) return malformed("truncated entry");
            auto entry = OTPParameters::decode(span);
            // One malformed entry fails the whole payload, so a caller never gets a partial list.
            if (!entry) return std::move(entry).error();
            payload.otpParameters.push_back(std::move(*entry));
            continue;
        }
        std::uint64_t number = 0;
        if (!reader.varint(number)) return malformed("truncated number");
        switch (field) {
            case 2: payload.version = static_cast<std::int32_t>(static_cast<std::uint32_t>(number)); break;
            case 3: payload.batchSize = static_cast<std::uint32_t>(number); break;
            case 4: payload.batchIndex = static_cast<std::uint32_t>(number); break;
            default: payload.batchID = static_cast<std::uint32_t>(number); break;
        }
    }
    return payload;
}

// Every failure, from an unparsable link to a malformed payload, gives nullopt; the decoder's
// description is dropped here.
std::optional<VXOfflineMigrationPayload> VXOfflineMigrationPayload::fromMigrationURL(std::string_view url) {
    auto components = outside::URLComponents::parse(url);
    if (!components || !components->scheme) return std::nullopt;
    std::string scheme = *components->scheme;
    // Schemes are case-insensitive, so "OTPAUTH-Migration" has to match. Only ASCII letters are
    // lowered, independent of the locale.
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (scheme != "otpauth-migration" && scheme != "zantic-otpauth-migration") return std::nullopt;
    const auto items = components->queryItems();
    // The payload is the value of the first query item, whatever its name; later items are
    // ignored.
    if (items.empty() || !items.front().value) return std::nullopt;
    auto bytes = outside::base64Decode(*items.front().value);  // strict: no white space, no URL-safe alphabet
    if (!bytes) return std::nullopt;
    auto payload = decode(*bytes);
    if (!payload) return std::nullopt;
    return std::move(*payload);
}

namespace {

std::size_t hashBytes(const outside::Data& bytes) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A quoted text-form string: printable ASCII as it is, the rest as three-digit octal escapes.
std::string textFormQuoted(std::string_view text) {
    std::string out = "\"";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and give
    // wrong octal digits. Example: "é" is 0xc3 0xa9 and comes out as \303\251.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += '\\';
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        }
    }
    return out + "\"";
}

// The value is used as an index, so each name table must list its names in raw value order without
// gaps. A negative value or one past the table prints as its number.
std::string enumName(std::int32_t value, std::span<const char* const> names) {
    if (value >= 0 && static_cast<std::size_t>(value) < names.size()) return names[static_cast<std::size_t>(value)];
    return std::to_string(value);
}

void describeUnknownFields(std::string& out, const outside::Data& unknownFields, const std::string& indent) {
    if (!unknownFields.empty()) out += indent + "# " + std::to_string(unknownFields.size()) + " bytes of unknown fields\n";
}

// Leaves out default values, like the binary form. The secret appears only as a byte count on a
// "#" line, so debug text written to a log doesn't reveal it.
void describe(std::string& out, const VXOfflineMigrationPayload::OTPParameters& p, const std::string& indent) {
    static constexpr const char* algorithms[] = {"ALGORITHM_UNSPECIFIED", "ALGORITHM_SHA1", "ALGORITHM_SHA256", "ALGORITHM_SHA512", "ALGORITHM_MD5"};
    static constexpr const char* digitCounts[] = {"DIGIT_COUNT_UNSPECIFIED", "DIGIT_COUNT_SIX", "DIGIT_COUNT_EIGHT"};
    static constexpr const char* types[] = {"OTP_TYPE_UNSPECIFIED", "OTP_TYPE_HOTP", "OTP_TYPE_TOTP"};
    if (!p.secret.empty()) out += indent + "# secret: " + std::to_string(p.secret.size()) + " bytes, not shown\n";
    if (!p.name.empty()) out += indent + "name: " + textFormQuoted(p.name) + "\n";
    if (!p.issuer.empty()) out += indent + "issuer: " + textFormQuoted(p.issuer) + "\n";
    if (p.algorithm.rawValue != 0) out += indent + "algorithm: " + enumName(p.algorithm.rawValue, algorithms) + "\n";
    if (p.digits.rawValue != 0) out += indent + "digits: " + enumName(p.digits.rawValue, digitCounts) + "\n";
    if (p.type.rawValue != 0) out += indent + "type: " + enumName(p.type.rawValue, types) + "\n";
    if (p.counter != 0) out += indent + "counter: " + std::to_string(p.counter) + "\n";
    describeUnknownFields(out, p.unknownFields, indent);
}

}  // namespace

// Hashes the encoded bytes, so unknown fields count as well. A new field has to be added to
// serializedData to affect the hash.
std::size_t VXOfflineMigrationPayload::OTPParameters::hash() const { return hashBytes(serializedData()); }

std::size_t VXOfflineMigrationPayload::hash() const { return hashBytes(serializedData()); }

std::string VXOfflineMigrationPayload::OTPParameters::debugDescription() const {
    std::string out = "VXOfflineMigrationPayload.OTPParameters:\n";
    describe(out, *this, "");
    return out;
}

std::string VXOfflineMigrationPayload::debugDescription() const {
    std::string out = "VXOfflineMigrationPayload:\n";
    // Entries are printed as nested blocks, even when all their fields are defaults and the block
    // is empty, so the number of blocks matches the number of entries.
    for (const auto& entry : otpParameters) {
        out += "otp_parameters {\n";
        describe(out, entry, "  ");
        out += "}\n";
    }
    if (version != 0) out += "version: " + std::to_string(version) + "\n";
    if (batchSize != 0) out += "batch_size: " + std::to_string(batchSize) + "\n";
    if (batchIndex != 0) out += "batch_index: " + std::to_string(batchIndex) + "\n";
    if (batchID != 0) out += "batch_id: " + std::to_string(batchID) + "\n";
    describeUnknownFields(out, unknownFields, "");
    return out;
}
