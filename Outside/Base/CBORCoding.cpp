// CBOR (RFC 8949) coding of Value: the wire format of inter-process messages and keyed
// archives. Deterministic output: definite lengths, shortest heads, shortest exact floats,
// map keys in the Value's (bytewise) order. Three private tags carry what CBOR has no item for:
//   0x6F750001  date: seconds since the reference date (float), exact for every Date
//   0x6F750002  descriptor: unsigned index into the descriptors sent beside the bytes
//   0x6F750003  error: map {"code": int, "domain": text, "userInfo": map}
// Tag 1 (epoch seconds, integer or float) is also read as a date.
#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <tuple>

#include "Outside/Base/CBOREncodeUpTo.h"
#include "Outside/Base/CBORPlacedBytes.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/RecycledData.h"

namespace outside::cbor {

namespace {

// The Writer has no use for this tag: it writes each Date under kTagReferenceDate.
constexpr std::uint64_t kTagEpochDate = 1;
constexpr std::uint64_t kTagReferenceDate = 0x6F750001;
constexpr std::uint64_t kTagDescriptor = 0x6F750002;
constexpr std::uint64_t kTagError = 0x6F750003;
constexpr std::string_view kFormat = "CBOR";

// The numbers are the top three bits of an item's first byte: the Writer shifts them up by 5, the
// Reader shifts them back down. A text of three bytes starts with 3 << 5 | 3, which is 0x63.
enum Major : std::uint8_t { kUnsigned = 0, kNegative = 1, kBytes = 2, kText = 3, kArray = 4, kMap = 5, kTag = 6, kSimple = 7 };

// The half-precision bits of `f` when the conversion is exact.
std::optional<std::uint16_t> exactHalf(float f) {
    // Works on the float's bits. 1.5f is 0x3FC00000: exponent field 127, so e is 0, and mantissa
    // 0x400000. The result is 15 << 10 | 0x200, which is 0x3E00.
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    std::uint32_t exp = (bits >> 23) & 0xFF;
    std::uint32_t mant = bits & 0x7FFFFF;
    if (exp == 0) {
        if (mant == 0) return sign;
        return std::nullopt;  // float subnormals are far below half's range
    }
    if (exp == 0xFF) {
        // Infinity keeps its sign and has an exact half. A NaN gets no answer here; writeDouble()
        // deals with it before calling.
        if (mant == 0) return static_cast<std::uint16_t>(sign | 0x7C00);
        return std::nullopt;
    }
    int e = static_cast<int>(exp) - 127;
    // The range of normal halves. A half keeps 10 of the 23 mantissa bits, so the low 13 must be
    // zero or the value would be rounded.
    if (e >= -14 && e <= 15) {
        if (mant & 0x1FFF) return std::nullopt;
        return static_cast<std::uint16_t>(sign | ((e + 15) << 10) | (mant >> 13));
    }
    // Half subnormals count in units of 2^-24, so the mantissa needs its implicit leading bit
    // written out and then shifted down. For 2^-15, e is -15, shift is 14 and 0x800000 >> 14 gives
    // 512, and 512 * 2^-24 is 2^-15 again. A set bit among those shifted out means the value is
    // not exact.
    if (e >= -24 && e < -14) {
        int shift = -1 - e;
        std::uint32_t full = 0x800000 | mant;
        if (full & ((std::uint32_t{1} << shift) - 1)) return std::nullopt;
        return static_cast<std::uint16_t>(sign | (full >> shift));
    }
    return std::nullopt;
}


// Where the writer puts its bytes: a growing buffer, a buffer sized beforehand (a shared
// memory body written in place), or nowhere while measuring.
class DataSink {
public:
    void push_back(std::uint8_t b) { out_.push_back(b); }
    void append(const std::uint8_t* p, std::size_t n) { out_.insert(out_.end(), p, p + n); }
    Data& bytes() { return out_; }

private:
    Data out_;
};

// Offers the same two calls as the other sinks, so that measuring runs the very code that writes
// and the two cannot disagree about a length.
class CountSink {
public:
    void push_back(std::uint8_t) { ++size_; }
    void append(const std::uint8_t*, std::size_t n) { size_ += n; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

// Writes into memory of fixed size and goes on counting once that is full, so size() tells how
// much room the whole output needs.
class SpanSink {
public:
    explicit SpanSink(std::span<std::uint8_t> out) : out_(out) {}
    void push_back(std::uint8_t b) {
        if (at_ < out_.size()) out_[at_] = b;
        ++at_;
    }
    // A run that does not fit whole is not copied at all, but still counted. With 4 bytes of room,
    // runs of 3 and 5 leave 3 bytes written and at_ at 8. From then on at_ lies past the end, so
    // nothing later is written either. The std::min keeps the unsigned subtraction from wrapping
    // in that state.
    void append(const std::uint8_t* p, std::size_t n) {
        // An empty run may come with no storage at all (an empty data value): nothing to copy.
        if (n > 0 && n <= out_.size() - std::min(at_, out_.size())) std::memcpy(out_.data() + at_, p, n);
        at_ += n;
    }
    std::size_t size() const { return at_; }

private:
    std::span<std::uint8_t> out_;
    std::size_t at_ = 0;
};

// Hands the bytes on in pieces: small items gather in a buffer, long strings go out from
// the value's own storage, so a large value is never copied whole in between.
class ChunkSink {
public:
    // Only a reference to the function is kept, so it must outlive the sink.
    explicit ChunkSink(const std::function<Status(std::span<const std::uint8_t>)>& out) : out_(out) {
        buffer_.reserve(kBuffer);
    }
    void push_back(std::uint8_t b) {
        if (buffer_.size() == kBuffer) flush();
        buffer_.push_back(b);
    }
    void append(const std::uint8_t* p, std::size_t n) {
        // What is buffered came earlier in the encoding, so it must go out before the long run
        // does.
        if (n >= kDirect) {
            flush();
            pass({p, n});
            return;
        }
        // A run that gets here is shorter than kDirect, which is less than kBuffer, so after a
        // flush it fits and the buffer never outgrows its reservation.
        if (buffer_.size() + n > kBuffer) flush();
        buffer_.insert(buffer_.end(), p, p + n);
    }
    // Sends what is buffered; the first failure of the output, if any.
    Status finish() {
        // Without this last flush the tail of the encoding, up to kBuffer bytes, would never reach
        // the output.
        flush();
        return status_;
    }

private:
    static constexpr std::size_t kBuffer = 64 * 1024;
    static constexpr std::size_t kDirect = 16 * 1024;

    // The output sees the buffer itself, which is emptied and refilled afterwards, so the span it
    // gets holds good only during the call.
    void flush() {
        if (!buffer_.empty()) pass(buffer_);
        buffer_.clear();
    }
    void pass(std::span<const std::uint8_t> bytes) {
        // After the first failure the output is not called again and later bytes are dropped. The
        // Writer does not notice; it walks the value to its end and the failure surfaces in
        // finish().
        if (status_) status_ = out_(bytes);
    }

    const std::function<Status(std::span<const std::uint8_t>)>& out_;
    std::vector<std::uint8_t> buffer_;
    Status status_;
};

// Encodes a value depth first into a sink. When write() answers false, error() holds the reason
// and the sink may already hold part of the output, so the callers drop it and cut the descriptor
// list back.
template <class Sink>
class Writer {
public:
    // The default sink is only instantiated where it is used, which is why SpanSink and ChunkSink
    // need no default constructor.
    explicit Writer(std::vector<int>* descriptors, Sink sink = Sink()) : out_(std::move(sink)), descriptors_(descriptors) {}

    bool write(const Value& v) {
        switch (v.type()) {
            // Null, true and false are major type 7 with 22, 21 and 20 in the low bits, the cases
            // Reader::simple() turns back.
            case Value::Type::Null: out_.push_back(0xF6); return true;
            case Value::Type::Bool: out_.push_back(*v.asBool() ? 0xF5 : 0xF4); return true;
            case Value::Type::Integer: {
                std::int64_t i = *v.asInt64();
                // CBOR stores a negative n as -1 - n: -500 becomes 499, written 39 01 F3. Taken
                // this way the smallest int64 gives 2^63 - 1, where a plain negation would
                // overflow.
                if (i >= 0)
                    head(kUnsigned, static_cast<std::uint64_t>(i));
                else
                    head(kNegative, static_cast<std::uint64_t>(-1 - i));
                return true;
            }
            // The wire does not tell the two integer types apart: an Unsigned that fits in int64
            // is read back as an Integer.
            case Value::Type::Unsigned: head(kUnsigned, *v.asUInt64()); return true;
            case Value::Type::Real: writeDouble(*v.asDouble()); return true;
            case Value::Type::String: return text(*v.asString());
            case Value::Type::Data: {
                const auto& d = *v.asData();
                head(kBytes, d.size());
                out_.append(d.data(), d.size());
                return true;
            }
            // The seconds take the shortest exact float like any real number, so a date at second
            // 0 is DA 6F 75 00 01 followed by F9 00 00.
            case Value::Type::Date:
                head(kTag, kTagReferenceDate);
                writeDouble(v.asDate()->secondsSinceReferenceDate);
                return true;
            case Value::Type::Array:
                head(kArray, v.asArray()->size());
                for (const auto& e : *v.asArray())
                    if (!write(e)) return false;
                return true;
            case Value::Type::Dictionary:
                head(kMap, v.asDictionary()->size());
                for (const auto& [k, e] : *v.asDictionary()) {
                    if (!text(k)) return false;
                    if (!write(e)) return false;
                }
                return true;
            // The index is the position in the whole list, including entries the caller had there
            // before: with two present, the first one added here gets 2. A descriptor that occurs
            // twice in the value is listed twice under two indices, since the Reader refuses an
            // index used again.
            case Value::Type::Descriptor: {
                if (!descriptors_) return fail(CodingErrorCode::Unsupported, "a descriptor cannot be encoded here");
                const auto& fd = *v.asDescriptor();
                if (!fd || !fd->valid()) return fail(CodingErrorCode::Unsupported, "descriptor is not open");
                // Only the number goes into the list; the value still holds the descriptor, so it
                // must live until the numbers have been used.
                descriptors_->push_back(fd->get());
                head(kTag, kTagDescriptor);
                head(kUnsigned, descriptors_->size() - 1);
                return true;
            }
            case Value::Type::Error: {
                auto e = v.asError();
                if (!e) return fail(CodingErrorCode::Unsupported, "empty error");
                // Going through write() again puts userInfo under the same checks as any other
                // value, and it may hold descriptors or further errors.
                Value::Dictionary fields{{"code", Value(e->code)}, {"domain", Value(e->domain)},
                                         {"userInfo", Value(e->userInfo)}};
                head(kTag, kTagError);
                return write(Value(std::move(fields)));
            }
        }
        return fail(CodingErrorCode::Unsupported, "unknown value type");
    }

    Sink& sink() { return out_; }
    Error& error() { return error_; }

private:
    // Answers false so that callers can return it directly.
    bool fail(CodingErrorCode code, std::string_view what) {
        error_ = coding::error(code, kFormat, what);
        return false;
    }

    bool text(std::string_view s) {
        // Checked before the head is written, and for map keys too. The Reader refuses invalid
        // UTF-8, so such a string could be sent but never read.
        if (!coding::isValidUTF8(s)) return fail(CodingErrorCode::Unsupported, "string is not valid UTF-8");
        head(kText, s.size());
        out_.append(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        return true;
    }

    // Picks the shortest head that holds v: 23 sits in the first byte, 24 needs one more (18 18 as
    // an unsigned), and an array of 500 elements starts 99 01 F4.
    void head(Major major, std::uint64_t v) {
        auto m = static_cast<std::uint8_t>(major << 5);
        if (v < 24) {
            out_.push_back(static_cast<std::uint8_t>(m | v));
        } else if (v <= 0xFF) {
            out_.push_back(m | 24);
            out_.push_back(static_cast<std::uint8_t>(v));
        } else if (v <= 0xFFFF) {
            out_.push_back(m | 25);
            bigEndian(v, 2);
        } else if (v <= 0xFFFFFFFF) {
            out_.push_back(m | 26);
            bigEndian(v, 4);
        } else {
            out_.push_back(m | 27);
            bigEndian(v, 8);
        }
    }

    void bigEndian(std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    void writeDouble(double d) {
        // A NaN differs from itself, so the comparison below would send it out as eight bytes with
        // whatever payload it has. Handling it first gives equal output for each NaN.
        if (std::isnan(d)) {
            out_.push_back(0xF9);  // one canonical NaN
            bigEndian(0x7E00, 2);
            return;
        }
        auto f = static_cast<float>(d);
        // The float is taken only when it converts back to the same double. 1.5 takes a half (F9
        // 3E 00), 100000 is too large for a half and takes a float (FA 47 C3 50 00), and 0.1 needs
        // all eight bytes.
        if (static_cast<double>(f) == d) {
            if (auto h = exactHalf(f)) {
                out_.push_back(0xF9);
                bigEndian(*h, 2);
                return;
            }
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            out_.push_back(0xFA);
            bigEndian(bits, 4);
            return;
        }
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out_.push_back(0xFB);
        bigEndian(bits, 8);
    }

    Sink out_;
    std::vector<int>* descriptors_;
    Error error_;
};

// Decodes one item from a span it does not own. pos_ moves forward only, each read being checked
// against remaining() first; the first failure sets error_ and unwinds through false returns, and
// run() then discards the partial value.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, std::vector<OwnedFd>* descriptors,
           const PlacedBytes* placed = nullptr)
        : p_(bytes.data()), size_(bytes.size()), limits_(limits), descriptors_(descriptors), placed_(placed) {
        if (descriptors_) used_.assign(descriptors_->size(), false);
    }

    Result<Value> run() {
        if (size_ > limits_.maxInputBytes) return coding::error(CodingErrorCode::LimitExceeded, kFormat, "input is too large");
        if (size_ == 0) return coding::error(CodingErrorCode::Malformed, kFormat, "empty input", 0);
        // Depth starts at 1, so a maxDepth of 1 admits a lone scalar or an empty container but
        // nothing inside it.
        Value v;
        if (!item(v, 1)) return std::move(error_);
        if (pos_ != size_) return coding::error(CodingErrorCode::Malformed, kFormat, "trailing bytes after the item", pos_);
        // Had the placed string not been met, its unread bytes could have been taken for items.
        if (placed_ && !placedTaken_)
            return coding::error(CodingErrorCode::Malformed, kFormat, "no byte string where one was announced",
                                 placed_->offset);
        // Descriptors change hands only once the whole message decoded.
        for (auto& [holder, index] : claims_) *holder = std::move((*descriptors_)[index]);
        return v;
    }

private:
    bool fail(CodingErrorCode code, std::string_view what, std::size_t at) {
        error_ = coding::error(code, kFormat, what, at);
        return false;
    }

    // Cannot wrap, because pos_ never passes size_.
    std::size_t remaining() const { return size_ - pos_; }

    // Reads an item head. `info` is the additional information (0..31); `arg` the argument for
    // info < 28. Indefinite lengths are refused by the callers that would need them.
    bool head(std::uint8_t& major, std::uint8_t& info, std::uint64_t& arg) {
        if (pos_ >= size_) return fail(CodingErrorCode::Malformed, "truncated input", pos_);
        std::uint8_t b = p_[pos_++];
        major = b >> 5;
        info = b & 0x1F;
        if (info < 24) {
            arg = info;
            return true;
        }
        // 31 marks an indefinite length or, under major type 7, a break. It is let through with
        // arg 0 so that the caller can name the error.
        if (info >= 28) {
            arg = 0;
            if (info == 31) return true;
            return fail(CodingErrorCode::Malformed, "reserved additional information", pos_ - 1);
        }
        // 24, 25, 26 and 27 announce 1, 2, 4 and 8 argument bytes, most significant first: 01 F4
        // gives 500. A head longer than necessary is accepted, so 18 05 reads as 5.
        std::size_t n = std::size_t{1} << (info - 24);
        if (remaining() < n) return fail(CodingErrorCode::Malformed, "truncated input", pos_);
        arg = 0;
        for (std::size_t i = 0; i < n; ++i) arg = (arg << 8) | p_[pos_ + i];
        pos_ += n;
        return true;
    }

    // The budget covers the whole message, not one container, and a map entry counts once. With a
    // limit of 10, an array of 6 holding an array of 5 is refused. Testing n alone first keeps a
    // huge count from wrapping the sum.
    bool countElements(std::uint64_t n, std::size_t at) {
        if (n > limits_.maxElements || elements_ + n > limits_.maxElements)
            return fail(CodingErrorCode::LimitExceeded, "too many elements", at);
        elements_ += n;
        return true;
    }

    bool item(Value& out, std::size_t depth) {
        if (depth > limits_.maxDepth) return fail(CodingErrorCode::LimitExceeded, "nesting too deep", pos_);
        std::size_t start = pos_;
        std::uint8_t major = 0, info = 0;
        std::uint64_t arg = 0;
        if (!head(major, info, arg)) return false;
        // Major type 7 is left out here because simple() reports a stray break itself.
        if (info == 31 && major != kSimple)
            return fail(CodingErrorCode::Unsupported, "indefinite length", start);
        switch (major) {
            case kUnsigned:
                if (arg <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    out = Value(static_cast<std::int64_t>(arg));
                else
                    out = Value(arg);
                return true;
            case kNegative:
                // With arg at most 2^63 - 1 the subtraction below stays within int64; 499 gives
                // -500.
                if (arg > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return fail(CodingErrorCode::Unsupported, "negative integer below -2^63", start);
                out = Value(-1 - static_cast<std::int64_t>(arg));
                return true;
            case kBytes:
            case kText: {
                // Tested before anything is copied or allocated, so a false length costs nothing.
                if (arg > remaining()) return fail(CodingErrorCode::Malformed, "length exceeds the input", start);
                auto n = static_cast<std::size_t>(arg);
                // The payload of this one string was delivered to a buffer of its own, so the
                // value shares that buffer and the same stretch of the input is skipped unread.
                // Offset and length must both match. The input span still has to cover the
                // stretch, because of the length check above.
                if (major == kBytes && placed_ && !placedTaken_ && pos_ == placed_->offset && placed_->bytes &&
                    n == placed_->bytes->size()) {
                    placedTaken_ = true;
                    pos_ += n;
                    out = Value(placed_->bytes);
                    return true;
                }
                const auto* b = p_ + pos_;
                pos_ += n;
                if (major == kBytes) {
                    if (n < kRecycledDataMinimum) {
                        out = Value(Data(b, b + n));
                    } else {
                        // Large byte strings land in warm memory that comes back for the next.
                        auto bytes = recycledData(n);
                        std::memcpy(bytes->data(), b, n);
                        out = Value(Value::SharedData(std::move(bytes)));
                    }
                    return true;
                }
                std::string s(reinterpret_cast<const char*>(b), n);
                std::size_t bad = 0;
                // pos_ is already past the text, hence the step back by n to report the offset of
                // the bad byte itself.
                if (!coding::isValidUTF8(s, &bad))
                    return fail(CodingErrorCode::Malformed, "invalid UTF-8 in text", pos_ - n + bad);
                out = Value(std::move(s));
                return true;
            }
            case kArray: {
                // An element takes at least one byte, so a larger count cannot be honest. This
                // bounds the reserve() below: a five-byte head claiming four billion elements
                // fails before any memory is asked for.
                if (arg > remaining()) return fail(CodingErrorCode::Malformed, "array length exceeds the input", start);
                if (!countElements(arg, start)) return false;
                Value::Array a;
                a.reserve(static_cast<std::size_t>(arg));
                for (std::uint64_t i = 0; i < arg; ++i) {
                    a.emplace_back();
                    if (!item(a.back(), depth + 1)) return false;
                }
                out = Value(std::move(a));
                return true;
            }
            case kMap: {
                // An entry takes at least two bytes, a key head and a value head, so 5 remaining
                // bytes allow at most 2 entries.
                if (arg > remaining() / 2) return fail(CodingErrorCode::Malformed, "map length exceeds the input", start);
                if (!countElements(arg, start)) return false;
                Value::Dictionary d;
                for (std::uint64_t i = 0; i < arg; ++i) {
                    std::size_t keyAt = pos_;
                    std::string_view key;
                    if (!textKey(key)) return false;
                    // Keys usually come in order (every encoder of ours writes them so): one
                    // past the last is put at the end without a search. Any other is looked
                    // up, and a key met before is refused either way.
                    Value::Dictionary::iterator it;
                    if (d.empty() || d.rbegin()->first < key) {
                        it = d.emplace_hint(d.end(), std::piecewise_construct, std::forward_as_tuple(key),
                                            std::forward_as_tuple());
                    } else {
                        bool inserted;
                        std::tie(it, inserted) = d.try_emplace(std::string(key));
                        if (!inserted) return fail(CodingErrorCode::Malformed, "duplicate map key", keyAt);
                    }
                    // The value is decoded straight into its place in the map, so the key view is
                    // no longer needed once the entry exists.
                    if (!item(it->second, depth + 1)) return false;
                }
                out = Value(std::move(d));
                return true;
            }
            case kTag: return tag(out, arg, start, depth);
            case kSimple: return simple(out, info, arg, start);
        }
        return fail(CodingErrorCode::Malformed, "unknown major type", start);
    }

    // The key's bytes, checked; they stay in the input.
    bool textKey(std::string_view& key) {
        std::size_t start = pos_;
        std::uint8_t major = 0, info = 0;
        std::uint64_t arg = 0;
        if (!head(major, info, arg)) return false;
        if (major != kText) return fail(CodingErrorCode::Unsupported, "map key is not text", start);
        if (info == 31) return fail(CodingErrorCode::Unsupported, "indefinite length", start);
        if (arg > remaining()) return fail(CodingErrorCode::Malformed, "length exceeds the input", start);
        auto n = static_cast<std::size_t>(arg);
        key = std::string_view(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n;
        std::size_t bad = 0;
        if (!coding::isValidUTF8(key, &bad)) return fail(CodingErrorCode::Malformed, "invalid UTF-8 in text", pos_ - n + bad);
        return true;
    }

    // For 20 to 22 the low bits are the value itself; for 25 to 27 arg holds the bits of a half,
    // float or double, already put together from big-endian order by head().
    bool simple(Value& out, std::uint8_t info, std::uint64_t arg, std::size_t start) {
        switch (info) {
            case 20: out = Value(false); return true;
            case 21: out = Value(true); return true;
            case 22: out = Value(); return true;
            case 25: out = Value(coding::halfToDouble(static_cast<std::uint16_t>(arg))); return true;
            case 26: {
                auto bits = static_cast<std::uint32_t>(arg);
                float f;
                std::memcpy(&f, &bits, 4);
                out = Value(static_cast<double>(f));
                return true;
            }
            case 27: {
                double d;
                std::memcpy(&d, &arg, 8);
                out = Value(d);
                return true;
            }
            case 31: return fail(CodingErrorCode::Malformed, "unexpected break", start);
            default: return fail(CodingErrorCode::Unsupported, "unsupported simple value", start);
        }
    }

    bool tag(Value& out, std::uint64_t number, std::size_t start, std::size_t depth) {
        // Refused before the content is decoded, so an unknown tag costs no further work.
        if (number != kTagEpochDate && number != kTagReferenceDate && number != kTagDescriptor && number != kTagError)
            return fail(CodingErrorCode::Unsupported, "unsupported tag " + std::to_string(number), start);
        std::size_t contentAt = pos_;
        Value content;
        // A tag counts as a nesting level, which keeps a long chain of tags from exhausting the
        // stack.
        if (!item(content, depth + 1)) return false;
        switch (number) {
            case kTagEpochDate:
            case kTagReferenceDate: {
                if (!content.isNumber()) return fail(CodingErrorCode::Malformed, "date tag holds no number", contentAt);
                double s = *content.asDouble();
                if (!std::isfinite(s)) return fail(CodingErrorCode::Malformed, "date is not finite", contentAt);
                out = Value(number == kTagEpochDate ? Date::fromUnixSeconds(s) : Date{s});
                return true;
            }
            case kTagDescriptor: {
                // The type is checked first so that a real number is not taken for an index, even
                // a whole one such as 1.0.
                auto index = content.type() == Value::Type::Integer || content.type() == Value::Type::Unsigned
                                 ? content.asUInt64()
                                 : std::nullopt;
                if (!index) return fail(CodingErrorCode::Malformed, "descriptor tag holds no index", contentAt);
                if (!descriptors_)
                    return fail(CodingErrorCode::Unsupported, "descriptor in a message sent without descriptors", start);
                if (*index >= descriptors_->size())
                    return fail(CodingErrorCode::Malformed, "descriptor index out of range", contentAt);
                auto i = static_cast<std::size_t>(*index);
                // Ownership can leave a slot only once; a second holder would end up with an
                // emptied descriptor.
                if (used_[i]) return fail(CodingErrorCode::Malformed, "descriptor index used twice", contentAt);
                used_[i] = true;
                // The holder stays empty until run() fills it after the whole message has decoded.
                // The value shares the holder and so sees the descriptor then, while a failure
                // leaves the caller's list untouched.
                auto holder = std::make_shared<OwnedFd>();
                claims_.emplace_back(holder, i);
                out = Value(Value::Descriptor(std::move(holder)));
                return true;
            }
            case kTagError: {
                const auto* d = content.asDictionary();
                const Value* domain = content.find("domain");
                const Value* code = content.find("code");
                const Value* info = content.find("userInfo");
                // The size test refuses unknown keys: the map must have exactly 2 entries without
                // userInfo and 3 with it.
                if (!d || !domain || !domain->isString() || !code || !code->asInt64() ||
                    (info && !info->isDictionary()) || d->size() != 2u + (info ? 1 : 0))
                    return fail(CodingErrorCode::Malformed, "error tag holds no {domain, code, userInfo} map", contentAt);
                Error e(*domain->asString(), *code->asInt64(), info ? *info->asDictionary() : Value::Dictionary{});
                out = Value(e);
                return true;
            }
        }
        // Not reached, since the test at the top lets only the four handled tags through.
        return false;
    }

    const std::uint8_t* p_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t elements_ = 0;
    const DecodeLimits& limits_;
    std::vector<OwnedFd>* descriptors_;
    std::vector<bool> used_;
    // Each holder with the index of the descriptor it is to receive, in the order met.
    std::vector<std::pair<std::shared_ptr<OwnedFd>, std::size_t>> claims_;
    const PlacedBytes* placed_;
    bool placedTaken_ = false;
    Error error_;
};

}  // namespace

// Finds the first byte string of at least `minimum` bytes from the start of a message alone, so
// its payload can be received into a buffer of its own. With a minimum of 4096, the prefix 82 01
// 59 10 00 answers offset 5 and length 4096. Nothing is answered when the prefix ends too early or
// a head has no definite length.
std::optional<LongByteString> findLongByteString(std::span<const std::uint8_t> prefix, std::size_t minimum) {
    // Items follow each other head by head in the order the decoder meets them; only string
    // payloads lie between heads.
    std::size_t pos = 0;
    while (pos < prefix.size()) {
        const std::uint8_t major = prefix[pos] >> 5;
        const std::uint8_t info = prefix[pos] & 0x1F;
        ++pos;
        std::uint64_t arg = info;
        if (info >= 28) return std::nullopt;
        if (info >= 24) {
            const std::size_t n = std::size_t{1} << (info - 24);
            if (prefix.size() - pos < n) return std::nullopt;
            arg = 0;
            for (std::size_t i = 0; i < n; ++i) arg = (arg << 8) | prefix[pos + i];
            pos += n;
        }
        // Other items are complete with their head: the bits of a float are its argument, and the
        // contents of arrays, maps and tags follow as items of their own.
        if (major != kBytes && major != kText) continue;
        // Tested before the bounds check below, because the payload of a long string may well lie
        // beyond the prefix.
        if (major == kBytes && arg >= minimum) return LongByteString{pos, static_cast<std::size_t>(arg)};
        // The next head lies outside the prefix, so nothing further can be found.
        if (arg > prefix.size() - pos) return std::nullopt;
        pos += static_cast<std::size_t>(arg);
    }
    return std::nullopt;
}

// Fails unless a byte string of exactly the size of placed.bytes starts its payload at
// placed.offset.
Result<Value> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, std::vector<OwnedFd>* descriptors,
                     const PlacedBytes& placed) {
    return Reader(bytes, limits, descriptors, &placed).run();
}

Result<Data> encode(const Value& value, std::vector<int>* descriptors) {
    std::size_t before = descriptors ? descriptors->size() : 0;
    Writer<DataSink> w(descriptors);
    if (!w.write(value)) {
        // Takes away only what this call added; entries the caller had before stay.
        if (descriptors) descriptors->resize(before);
        return std::move(w.error());
    }
    return std::move(w.sink().bytes());
}

// Adds to `descriptors` just as encode() does, so the real encoding needs a list of the same
// starting length. The length matters to the size as well: index 23 takes one byte, index 24 two.
Result<std::size_t> encodedSize(const Value& value, std::vector<int>* descriptors) {
    std::size_t before = descriptors ? descriptors->size() : 0;
    Writer<CountSink> w(descriptors);
    if (!w.write(value)) {
        if (descriptors) descriptors->resize(before);
        return std::move(w.error());
    }
    return w.sink().size();
}

// Succeeds even when `out` is too small. The answer is the full encoded size, so the caller must
// compare it with out.size(): if it is larger, `out` holds only the beginning.
Result<std::size_t> encodeUpTo(const Value& value, std::span<std::uint8_t> out, std::vector<int>* descriptors) {
    std::size_t before = descriptors ? descriptors->size() : 0;
    Writer<SpanSink> w(descriptors, SpanSink(out));
    if (!w.write(value)) {
        if (descriptors) descriptors->resize(before);
        return std::move(w.error());
    }
    return w.sink().size();
}

Status encodeInto(const Value& value, std::span<std::uint8_t> out, std::vector<int>* descriptors) {
    auto size = encodeUpTo(value, out, descriptors);
    if (!size) return size.error();
    // Both directions are errors: a larger size means a truncated encoding, a smaller one leaves
    // stale bytes at the end of the buffer.
    if (*size != out.size())
        return coding::error(CodingErrorCode::LimitExceeded, kFormat, "the value does not fill the buffer it was measured for");
    return {};
}

// Pieces may have gone out before an error is found, for instance a bad string late in the value,
// so the receiver must discard what it got when this fails.
Status encodeTo(const Value& value, const std::function<Status(std::span<const std::uint8_t>)>& out,
                std::vector<int>* descriptors) {
    std::size_t before = descriptors ? descriptors->size() : 0;
    Writer<ChunkSink> w(descriptors, ChunkSink(out));
    if (!w.write(value)) {
        if (descriptors) descriptors->resize(before);
        return std::move(w.error());
    }
    // Reports a failure of the output, including one that happened long before the value ended.
    return w.sink().finish();
}

// Without a descriptor list, a message that contains a descriptor tag is refused.
Result<Value> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                     std::vector<OwnedFd>* descriptors) {
    return Reader(bytes, limits, descriptors).run();
}

}  // namespace outside::cbor
