// Binary property lists ("bplist00"): a header, the objects, an offset table and a 32-byte
// trailer (offset size, reference size, object count, top object, offset-table offset).
// The writer stores every object once in pre-order without uniquing. The reader treats every
// number in the file as hostile: sizes, counts, offsets and references are checked against the
// input before use, references back into the current path (cycles) are refused, and objects
// shared by several parents may not expand the value beyond one element per input byte nor
// beyond the input size in string and data bytes, so a small file cannot become a huge value.
#include <cmath>
#include <cstring>
#include <limits>

#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/Error.h"

namespace outside::plist::detail {

namespace {

constexpr std::string_view kFormat = "binary property list";
// Also the lowest offset the reader accepts for an object or for the offset table.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// Picks the narrowest of the widths 1, 2, 4 and 8: 255 gives 1, 256 gives 2, 65536 gives 4. Powers
// of two only, because an integer marker stores the width as an exponent.
std::size_t bytesFor(std::uint64_t v) {
    if (v <= 0xFF) return 1;
    if (v <= 0xFFFF) return 2;
    if (v <= 0xFFFFFFFF) return 4;
    return 8;
}

// Works in two passes. collect() numbers the objects and checks that they can be written, then
// writeNode() emits them in that order. The numbering must finish first, since the width of a
// reference depends on the total count. The nodes point into the caller's value, which must stay
// alive and unchanged until write() returns. nodes_ is not cleared between calls, so a writer
// serves one value.
class BinaryWriter {
public:
    bool write(const Value& root) {
        if (!collect(root)) return false;
        // Sized for the count, which is one above the largest index, so 256 objects already take
        // two-byte references.
        refSize_ = bytesFor(nodes_.size());
        out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        std::vector<std::uint64_t> offsets;
        offsets.reserve(nodes_.size());
        for (const auto& node : nodes_) {
            offsets.push_back(out_.size());
            writeNode(node);
        }
        std::uint64_t tableOffset = out_.size();
        // The table follows the objects, so its own offset is larger than theirs and a width that
        // holds it holds them too. A table at 300 gives two-byte entries.
        std::size_t offsetSize = bytesFor(tableOffset);
        for (auto o : offsets) bigEndian(o, offsetSize);
        // Padding that puts the two sizes at trailer bytes 6 and 7, where run() reads them: 6 + 1
        // + 1 + 3 * 8 = 32.
        out_.insert(out_.end(), 6, 0);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        bigEndian(nodes_.size(), 8);
        // The top object is index 0 because collect() appends the root before anything else.
        bigEndian(0, 8);
        bigEndian(tableOffset, 8);
        return true;
    }

    // Complete only after write() has returned true; after false, error() holds the reason.
    Data& bytes() { return out_; }
    Error& error() { return error_; }

private:
    // One object to write. Either value or key is set, and writeNode() tests key first. The
    // children are indices into nodes_; for a dictionary, the key indices come first and then the
    // value indices in the same order.
    struct Node {
        const Value* value = nullptr;
        const std::string* key = nullptr;  // dictionary keys are string objects of their own
        std::vector<std::uint64_t> children;
    };

    // Appends v and then its descendants, so an object's position in nodes_ is its number in the
    // file. A false return has set error_ and ends the encoding before any output is produced.
    bool collect(const Value& v) {
        switch (v.type()) {
            case Value::Type::Null:
            case Value::Type::Descriptor:
            case Value::Type::Error:
                error_ = coding::unrepresentable(kFormat, v.type());
                return false;
            case Value::Type::String:
                if (!coding::isValidUTF8(*v.asString())) return badString();
                break;
            default: break;
        }
        // An index rather than a reference, because the recursion below grows nodes_ and may move
        // its elements.
        std::size_t index = nodes_.size();
        nodes_.push_back({&v, nullptr, {}});
        if (auto a = v.asArray()) {
            for (const auto& e : *a) {
                // The current size is the number the element is about to get, as collect() appends
                // it ahead of its own descendants.
                nodes_[index].children.push_back(nodes_.size());
                if (!collect(e)) return false;
            }
        } else if (auto d = v.asDictionary()) {
            // Keys and values are numbered alternately but listed apart, as the format wants the
            // key references first. A root {"a": 1, "b": 2} gets a = 1, its value = 2, b = 3, its
            // value = 4, and the children 1, 3, 2, 4.
            std::vector<std::uint64_t> keys, values;
            for (const auto& [k, e] : *d) {
                if (!coding::isValidUTF8(k)) return badString();
                keys.push_back(nodes_.size());
                nodes_.push_back({nullptr, &k, {}});
                values.push_back(nodes_.size());
                if (!collect(e)) return false;
            }
            keys.insert(keys.end(), values.begin(), values.end());
            nodes_[index].children = std::move(keys);
        }
        return true;
    }

    // Returns false so that collect() can record the error and stop in one statement.
    bool badString() {
        error_ = coding::error(CodingErrorCode::Unsupported, kFormat, "string is not valid UTF-8");
        return false;
    }

    // Writes the low `bytes` bytes of v, highest first: 300 in two bytes is 01 2C. Higher bytes
    // are dropped silently, so the caller must pass a width that fits.
    void bigEndian(std::uint64_t v, std::size_t bytes) {
        for (std::size_t i = bytes; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    // Packs the type into the high nibble and a count up to 14 into the low one. A low nibble of
    // 15 says that an integer object with the count follows. Three array elements give A3; twenty
    // ASCII characters give 5F 10 14.
    void marker(std::uint8_t type, std::uint64_t count) {
        if (count < 15) {
            out_.push_back(static_cast<std::uint8_t>(type << 4 | count));
            return;
        }
        out_.push_back(static_cast<std::uint8_t>(type << 4 | 0xF));
        integer(count);
    }

    // Writes a complete integer object, for values and for long counts alike. The low nibble of
    // its marker is the base-2 logarithm of the width, so 300 becomes 11 01 2C.
    void integer(std::uint64_t v) {
        std::size_t n = bytesFor(v);
        out_.push_back(static_cast<std::uint8_t>(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
        bigEndian(v, n);
    }

    void writeDouble(std::uint8_t marker, double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out_.push_back(marker);
        bigEndian(bits, 8);
    }

    // Pure ASCII is stored one byte per character. Anything else becomes big-endian UTF-16,
    // because the format has no UTF-8 string and the reader refuses a byte of 0x80 or more in an
    // ASCII one.
    void writeString(const std::string& s) {
        bool ascii = true;
        for (unsigned char c : s) ascii = ascii && c < 0x80;
        if (ascii) {
            marker(0x5, s.size());
            out_.insert(out_.end(), s.begin(), s.end());
            return;
        }
        std::vector<std::uint16_t> units;
        for (std::size_t i = 0; i < s.size();) {
            auto c = static_cast<unsigned char>(s[i]);
            // The lead byte alone decides the length, and the continuation bytes are read without
            // a bounds check. That relies on collect() having refused invalid UTF-8. For C3 A9 the
            // length is 2 and the code point (0x03 << 6) | 0x29 = 0xE9.
            std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            i += len;
            // Code points beyond 16 bits take a surrogate pair: U+1F600 leaves 0xF600, which
            // splits into D83D and DE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
            } else {
                units.push_back(static_cast<std::uint16_t>(cp));
            }
        }
        // The count is in 16-bit units, neither bytes nor characters, so a surrogate pair counts
        // as two.
        marker(0x6, units.size());
        for (auto u : units) bigEndian(u, 2);
    }

    // Writes a single object. Containers emit only references, so there is no recursion here and
    // the order of nodes_ alone decides the layout.
    void writeNode(const Node& node) {
        if (node.key) return writeString(*node.key);
        const Value& v = *node.value;
        switch (v.type()) {
            case Value::Type::Bool: out_.push_back(*v.asBool() ? 0x09 : 0x08); return;
            case Value::Type::Integer: {
                std::int64_t i = *v.asInt64();
                // The short forms are read back as unsigned, so they suit only values from 0 to
                // 0xFFFFFFFF. A negative number needs the full eight bytes: -1 is 13 followed by
                // eight FF bytes.
                if (i >= 0 && i <= 0xFFFFFFFF) return integer(static_cast<std::uint64_t>(i));
                out_.push_back(0x13);  // eight-byte integers are signed
                return bigEndian(static_cast<std::uint64_t>(i), 8);
            }
            case Value::Type::Unsigned: {
                std::uint64_t u = *v.asUInt64();
                // The branches up to INT64_MAX produce the same bytes as the signed case, so a
                // number's encoding does not depend on which integer type held it.
                if (u <= 0xFFFFFFFF) return integer(u);
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    out_.push_back(0x13);
                    return bigEndian(u, 8);
                }
                out_.push_back(0x14);  // above INT64_MAX: a 128-bit integer
                bigEndian(0, 8);
                return bigEndian(u, 8);
            }
            case Value::Type::Real: return writeDouble(0x23, *v.asDouble());
            case Value::Type::Date: return writeDouble(0x33, v.asDate()->secondsSinceReferenceDate);
            case Value::Type::Data: {
                const auto& d = *v.asData();
                marker(0x4, d.size());
                out_.insert(out_.end(), d.begin(), d.end());
                return;
            }
            case Value::Type::String: return writeString(*v.asString());
            case Value::Type::Array: marker(0xA, node.children.size()); break;
            // The children hold a key and a value per entry, while the marker counts entries.
            case Value::Type::Dictionary: marker(0xD, node.children.size() / 2); break;
            default: return;
        }
        for (auto c : node.children) bigEndian(c, refSize_);
    }

    std::vector<Node> nodes_;
    std::size_t refSize_ = 1;
    Data out_;
    Error error_;
};

// run() checks the trailer, and object() then decodes by object number, with container() calling
// it again for each reference. Methods returning bool leave the reason for a false in error_, and
// callers pass the false straight up. The bytes and the limits are borrowed and must outlive the
// reader. The budgets and path flags carry over between calls, so a reader is good for one run.
class BinaryReader {
public:
    BinaryReader(std::span<const std::uint8_t> bytes, const DecodeLimits& limits)
        : p_(bytes.data()), size_(bytes.size()), limits_(limits) {}

    Result<Value> run() {
        if (size_ > limits_.maxInputBytes) return coding::error(CodingErrorCode::LimitExceeded, kFormat, "input is too large");
        // Must come before the header comparison and the subtraction below, which would read out
        // of bounds or wrap on a shorter input.
        if (size_ < kHeaderSize + kTrailerSize) return coding::error(CodingErrorCode::Malformed, kFormat, "truncated input", size_);
        if (std::memcmp(p_, "bplist00", 8) != 0) return coding::error(CodingErrorCode::Unsupported, kFormat, "unknown version", 6);
        std::size_t t = size_ - kTrailerSize;
        offsetSize_ = p_[t + 6];
        refSize_ = p_[t + 7];
        std::uint64_t count = read(t + 8, 8), top = read(t + 16, 8), table = read(t + 24, 8);
        // Zero would divide by zero in the count checks here and in container(); more than eight
        // bytes would not fit the 64-bit result of read().
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return coding::error(CodingErrorCode::Malformed, kFormat, "bad offset or reference size", t + 6);
        // table > t is tested before t - table, which could otherwise wrap. Dividing avoids the
        // overflow that count * offsetSize_ could hit: 10 bytes of table with two-byte entries
        // allow at most 5 objects.
        if (table < kHeaderSize || table > t || count == 0 || count > (t - table) / offsetSize_)
            return coding::error(CodingErrorCode::Malformed, kFormat, "offset table outside the input", t + 8);
        if (top >= count) return coding::error(CodingErrorCode::Malformed, kFormat, "top object out of range", t + 16);
        count_ = count;
        table_ = static_cast<std::size_t>(table);
        // The check above bounds count by the input size, so a forged count cannot force a huge
        // allocation here.
        onPath_.assign(static_cast<std::size_t>(count), false);
        Value v;
        if (!object(top, v, 1)) return std::move(error_);
        return v;
    }

private:
    bool fail(CodingErrorCode code, std::string_view what, std::size_t at) {
        error_ = coding::error(code, kFormat, what, at);
        return false;
    }

    // Big-endian and without a bounds check: the caller has to establish that n bytes exist at
    // `at`, and n may be at most 8.
    std::uint64_t read(std::size_t at, std::size_t n) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p_[at + i];
        return v;
    }

    // Objects live between the header and the offset table.
    std::size_t room(std::size_t at) const { return table_ - at; }

    // The count in a marker's low nibble, or the integer object that follows it.
    bool length(std::size_t& at, std::uint8_t info, std::uint64_t& n, std::size_t markerAt) {
        // On entry `at` is just past the marker. With an inline count it stays there; otherwise it
        // is moved past the integer object, so that on success it points at the first payload
        // byte. After 5F 11 01 2C it has advanced by 3 and n is 300.
        if (info != 0xF) {
            n = info;
            return true;
        }
        if (room(at) < 1) return fail(CodingErrorCode::Malformed, "truncated length", markerAt);
        std::uint8_t m = p_[at];
        // A length must be an integer object of 1, 2, 4 or 8 bytes; the 16-byte form is refused
        // because n has 64 bits.
        if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return fail(CodingErrorCode::Malformed, "bad length", at);
        std::size_t bytes = std::size_t{1} << (m & 0x0F);
        if (room(at + 1) < bytes) return fail(CodingErrorCode::Malformed, "truncated length", at);
        n = read(at + 1, bytes);
        at += 1 + bytes;
        return true;
    }

    // Charged each time a string or data object is decoded, not once per stored object: 1000
    // references to one 500-byte string cost 500000 bytes.
    bool payload(std::uint64_t bytes, std::size_t at) {
        decodedBytes_ += bytes;
        if (decodedBytes_ > limits_.maxInputBytes)
            return fail(CodingErrorCode::LimitExceeded, "shared objects expand beyond the size limit", at);
        return true;
    }

    // Charges a container's entries before they are decoded; a dictionary pair counts as one. The
    // total spans the whole run, so a container reached twice is charged twice. Testing n by
    // itself first keeps a huge n from wrapping the sum.
    bool countElements(std::uint64_t n, std::size_t at) {
        if (n > limits_.maxElements || elements_ + n > limits_.maxElements)
            return fail(CodingErrorCode::LimitExceeded, "too many elements", at);
        // Every element of a tree costs at least one reference byte; more elements than input
        // bytes means shared containers fanning out, which no honest writer needs.
        if (elements_ + n > size_)
            return fail(CodingErrorCode::LimitExceeded, "shared objects expand beyond the input size", at);
        elements_ += n;
        return true;
    }

    // Decodes the object numbered index into out. The index must be below count_, which run()
    // checks for the top object and container() for references. That keeps the table entry read
    // below inside the input.
    bool object(std::uint64_t index, Value& out, std::size_t depth) {
        std::size_t entry = table_ + static_cast<std::size_t>(index) * offsetSize_;
        std::uint64_t offset = read(entry, offsetSize_);
        // An offset below table_ also guarantees that the marker byte exists and that room() does
        // not wrap once `at` has stepped past it.
        if (offset < kHeaderSize || offset >= table_) return fail(CodingErrorCode::Malformed, "object offset out of range", entry);
        auto at = static_cast<std::size_t>(offset);
        std::size_t markerAt = at;
        std::uint8_t m = p_[at++];
        std::uint8_t type = m >> 4, info = m & 0x0F;
        switch (type) {
            case 0x0:
                if (m == 0x08 || m == 0x09) {
                    out = Value(m == 0x09);
                    return true;
                }
                return fail(m == 0x00 ? CodingErrorCode::Unsupported : CodingErrorCode::Malformed,
                            m == 0x00 ? "null object" : "unknown marker", markerAt);
            case 0x1: {
                if (info > 4) return fail(CodingErrorCode::Malformed, "bad integer size", markerAt);
                std::size_t n = std::size_t{1} << info;
                if (room(at) < n) return fail(CodingErrorCode::Malformed, "truncated integer", markerAt);
                // Widths below eight bytes are unsigned, so 11 FF FF is 65535 and not -1. Eight
                // bytes are taken as two's complement, matching what the writer emits.
                if (n < 8) {
                    out = Value(static_cast<std::int64_t>(read(at, n)));
                } else if (n == 8) {
                    out = Value(static_cast<std::int64_t>(read(at, 8)));
                } else {
                    // Sixteen bytes are accepted if the value fits 64 bits. A zero high half gives
                    // an unsigned value above INT64_MAX and a signed one otherwise. A high half of
                    // all ones needs the top bit of the low half set as well, or the number would
                    // lie below INT64_MIN.
                    std::uint64_t hi = read(at, 8), lo = read(at + 8, 8);
                    if (hi == 0 && lo > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                        out = Value(lo);
                    else if (hi == 0 || (hi == ~std::uint64_t{0} && static_cast<std::int64_t>(lo) < 0))
                        out = Value(static_cast<std::int64_t>(lo));
                    else
                        return fail(CodingErrorCode::Unsupported, "integer beyond 64 bits", markerAt);
                }
                return true;
            }
            case 0x2:
            case 0x3: {
                bool isDate = type == 0x3;
                // Reals come in four or eight bytes, dates in eight only.
                if ((isDate && info != 3) || (!isDate && info != 2 && info != 3))
                    return fail(CodingErrorCode::Malformed, "bad real size", markerAt);
                std::size_t n = std::size_t{1} << info;
                if (room(at) < n) return fail(CodingErrorCode::Malformed, "truncated number", markerAt);
                double d;
                if (n == 4) {
                    auto bits = static_cast<std::uint32_t>(read(at, 4));
                    float f;
                    std::memcpy(&f, &bits, 4);
                    d = f;
                } else {
                    std::uint64_t bits = read(at, 8);
                    std::memcpy(&d, &bits, 8);
                }
                if (!isDate) {
                    out = Value(d);
                    return true;
                }
                // Applies to dates alone; a real may be NaN or infinite and has already been
                // returned.
                if (!std::isfinite(d)) return fail(CodingErrorCode::Malformed, "date is not finite", markerAt);
                out = Value(Date{d});
                return true;
            }
            case 0x4:
            case 0x5:
            case 0x6: return stringOrData(type, info, at, markerAt, out);
            case 0xA:
            case 0xD: return container(index, type == 0xD, info, at, markerAt, out, depth);
            case 0x8: return fail(CodingErrorCode::Unsupported, "UID object", markerAt);
            default: return fail(CodingErrorCode::Malformed, "unknown marker", markerAt);
        }
    }

    bool stringOrData(std::uint8_t type, std::uint8_t info, std::size_t at, std::size_t markerAt, Value& out) {
        std::uint64_t n = 0;
        if (!length(at, info, n, markerAt)) return false;
        std::uint64_t unit = type == 0x6 ? 2 : 1;
        // n can be any 64-bit number here, so it is compared by division; n * unit is computed
        // only once it is known to fit.
        if (n > room(at) / unit) return fail(CodingErrorCode::Malformed, "length exceeds the input", markerAt);
        auto bytes = static_cast<std::size_t>(n * unit);
        // Charged before the copy, so an exhausted budget stops the decoding without allocating.
        // UTF-16 is charged at its stored size, not at its UTF-8 size.
        if (!payload(bytes, markerAt)) return false;
        const auto* b = p_ + at;
        if (type == 0x4) {
            out = Value(Data(b, b + bytes));
            return true;
        }
        std::string s;
        if (type == 0x5) {
            for (std::size_t i = 0; i < bytes; ++i)
                if (b[i] >= 0x80) return fail(CodingErrorCode::Malformed, "non-ASCII byte in an ASCII string", at + i);
            s.assign(reinterpret_cast<const char*>(b), bytes);
        } else {
            s.reserve(bytes);
            for (std::size_t i = 0; i < bytes; i += 2) {
                std::uint32_t u = (std::uint32_t{b[i]} << 8) | b[i + 1];
                if (u >= 0xD800 && u <= 0xDBFF) {
                    // A high surrogate at the very end has no partner to read; the substituted 0
                    // falls outside the low range and is refused as unpaired.
                    std::uint32_t low = i + 3 < bytes ? (std::uint32_t{b[i + 2]} << 8) | b[i + 3] : 0;
                    if (low < 0xDC00 || low > 0xDFFF) return fail(CodingErrorCode::Malformed, "unpaired surrogate", at + i);
                    // Reverses the writer's split: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
                    // = 0x1F600. The extra step of 2 then skips the low half.
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    return fail(CodingErrorCode::Malformed, "unpaired surrogate", at + i);
                }
                coding::appendUTF8(s, u);
            }
        }
        out = Value(std::move(s));
        return true;
    }

    bool container(std::uint64_t index, bool isDict, std::uint8_t info, std::size_t at, std::size_t markerAt, Value& out,
                   std::size_t depth) {
        // Only containers are tested, with the root at depth 1. A maxDepth of 1 therefore allows
        // an array of numbers but not an array within an array.
        if (depth > limits_.maxDepth) return fail(CodingErrorCode::LimitExceeded, "nesting too deep", markerAt);
        std::uint64_t n = 0;
        if (!length(at, info, n, markerAt)) return false;
        std::uint64_t refsPerEntry = isDict ? 2 : 1;
        // Proves that all references lie before the offset table, so the lambda below can read
        // them without checks of its own. It also bounds n before the reserve.
        if (n > room(at) / (refSize_ * refsPerEntry))
            return fail(CodingErrorCode::Malformed, "length exceeds the input", markerAt);
        if (!countElements(n, markerAt)) return false;
        auto ref = [&](std::uint64_t i, std::uint64_t& target) {
            std::size_t refAt = at + static_cast<std::size_t>(i) * refSize_;
            target = read(refAt, refSize_);
            if (target >= count_) return fail(CodingErrorCode::Malformed, "object reference out of range", refAt);
            // Only containers still being decoded are flagged, so two siblings may share an object
            // while a reference to an ancestor, or to the container itself, fails.
            if (onPath_[static_cast<std::size_t>(target)])
                return fail(CodingErrorCode::Malformed, "cyclic object reference", refAt);
            return true;
        };
        // Set before the first reference is followed, or a container holding itself would recurse.
        // The failing returns below leave it set, which is fine because a failure ends the run.
        onPath_[static_cast<std::size_t>(index)] = true;
        if (!isDict) {
            Value::Array a;
            a.reserve(static_cast<std::size_t>(n));
            for (std::uint64_t i = 0; i < n; ++i) {
                std::uint64_t target = 0;
                if (!ref(i, target)) return false;
                a.emplace_back();
                if (!object(target, a.back(), depth + 1)) return false;
            }
            out = Value(std::move(a));
        } else {
            Value::Dictionary d;
            for (std::uint64_t i = 0; i < n; ++i) {
                std::uint64_t keyRef = 0, valueRef = 0;
                // The n key references come first and the n value references after them: with two
                // entries, entry 0 uses references 0 and 2.
                if (!ref(i, keyRef) || !ref(n + i, valueRef)) return false;
                Value key;
                if (!object(keyRef, key, depth + 1)) return false;
                if (!key.isString()) return fail(CodingErrorCode::Unsupported, "dictionary key is not a string", markerAt);
                // The slot is created before the value is decoded, so a repeated key is refused
                // without decoding its value, and the value is then built in place.
                auto [it, inserted] = d.try_emplace(*key.asString());
                if (!inserted) return fail(CodingErrorCode::Malformed, "duplicate dictionary key", markerAt);
                if (!object(valueRef, it->second, depth + 1)) return false;
            }
            out = Value(std::move(d));
        }
        // Cleared so that a later sibling may refer to the same container again.
        onPath_[static_cast<std::size_t>(index)] = false;
        return true;
    }

    const std::uint8_t* p_;
    std::size_t size_;
    const DecodeLimits& limits_;
    // table_ serves both to locate the entries and as the end of the area in which objects may
    // lie.
    std::size_t offsetSize_ = 1, refSize_ = 1, table_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t elements_ = 0, decodedBytes_ = 0;
    // One flag per object number, set while that container is being decoded.
    std::vector<bool> onPath_;
    Error error_;
};

}  // namespace

Result<Data> encodeBinary(const Value& value) {
    BinaryWriter w;
    if (!w.write(value)) return std::move(w.error());
    return std::move(w.bytes());
}

// The view and the limits are needed only during the call: string and data bytes are copied into
// the returned value.
Result<Value> decodeBinary(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    return BinaryReader(bytes, limits).run();
}

}  // namespace outside::plist::detail
