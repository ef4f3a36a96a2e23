// JSON coding of Value. Encoding writes the text straight from the Value (JSONWriter.h).
// Decoding runs nlohmann's SAX parser (iterative, strict UTF-8) into a
// builder that enforces the limits and refuses duplicate keys while it goes, so hostile input
// never builds a large intermediate document. Plain documents (ASCII, shallow, short numbers) are
// read first by a reader of that subset alone, which hands everything else to the SAX parser.
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>
#include <nlohmann/json.hpp>

#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/JSONWriter.h"

namespace outside::json {

namespace {

constexpr std::string_view kFormat = "JSON";

bool write(const Value& v, Writer& out, Error& error) {
    switch (v.type()) {
        case Value::Type::Null: out.null(); return true;
        case Value::Type::Bool: out.boolean(*v.asBool()); return true;
        case Value::Type::Integer: out.integer(*v.asInt64()); return true;
        case Value::Type::Unsigned: out.unsignedInteger(*v.asUInt64()); return true;
        case Value::Type::Real: {
            double d = *v.asDouble();
            if (!std::isfinite(d)) {
                error = coding::error(CodingErrorCode::Unsupported, kFormat, "NaN and infinities have no JSON form");
                return false;
            }
            out.real(d);
            return true;
        }
        case Value::Type::String:
            if (!out.string(*v.asString())) {
                error = coding::error(CodingErrorCode::Unsupported, kFormat, "string is not valid UTF-8");
                return false;
            }
            return true;
        case Value::Type::Data:
            (void)out.string(coding::base64Encode(v.asData()->data(), v.asData()->size()));
            return true;
        case Value::Type::Date: (void)out.string(v.asDate()->iso8601()); return true;
        case Value::Type::Array:
            out.beginArray();
            for (const auto& e : *v.asArray()) {
                if (!write(e, out, error)) return false;
            }
            out.endArray();
            return true;
        case Value::Type::Dictionary:
            out.beginObject();
            for (const auto& [k, e] : *v.asDictionary()) {
                if (!out.key(k)) {
                    error = coding::error(CodingErrorCode::Unsupported, kFormat, "key is not valid UTF-8");
                    return false;
                }
                if (!write(e, out, error)) return false;
            }
            out.endObject();
            return true;
        case Value::Type::Descriptor:
        case Value::Type::Error:
            error = coding::unrepresentable(kFormat, v.type());
            return false;
    }
    return false;
}

// Builds a Value from SAX events. Containers under construction live on `stack_`; a
// dictionary entry is made as its key comes (which refuses a duplicate in the same search)
// and its value is put in place once it is read.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Builder(const DecodeLimits& limits) : limits_(limits) {}

    bool null() override { return add(Value()); }
    bool boolean(bool b) override { return add(Value(b)); }
    bool number_integer(number_integer_t i) override { return add(Value(static_cast<std::int64_t>(i))); }
    bool number_unsigned(number_unsigned_t u) override {
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return add(Value(static_cast<std::int64_t>(u)));
        return add(Value(static_cast<std::uint64_t>(u)));
    }
    bool number_float(number_float_t d, const string_t&) override {
        return add(Value(static_cast<double>(d)));
    }
    bool string(string_t& s) override { return add(Value(std::move(s))); }
    bool binary(binary_t&) override { return fail(CodingErrorCode::Unsupported, "binary value"); }

    bool start_object(std::size_t) override { return open(Value(Value::Dictionary{})); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Value::Array{})); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        auto* dict = stack_.back().container.asDictionary();
        // Map nodes stay where they are while the map grows or its value moves, so the slot
        // stays valid until its value is put there.
        auto [slot, made] = dict->try_emplace(std::move(k));
        if (!made) return fail(CodingErrorCode::Malformed, "duplicate key");
        stack_.back().slot = &slot->second;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        // nlohmann counts positions from 1 past the offending character.
        // "[json.exception.parse_error.101] parse error at line 1, column 8: syntax error ...":
        // keep the part after the exception id and the line/column (the offset says where).
        std::string what = ex.what();
        if (auto bracket = what.find("] "); bracket != std::string::npos) what.erase(0, bracket + 2);
        if (what.starts_with("parse error"))
            if (auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
        // The parser quotes the input it read last; input may be secret and errors get logged.
        if (auto lastRead = what.find("; last read"); lastRead != std::string::npos) what.erase(lastRead);
        error_ = coding::error(CodingErrorCode::Malformed, kFormat, what, position > 0 ? position - 1 : 0);
        return false;
    }

    bool failed() const { return failed_; }
    Error& error() { return error_; }
    Value& result() { return result_; }

private:
    struct Open {
        Value container;
        Value* slot = nullptr;  // a dictionary's entry whose key came last, waiting for its value
    };

    bool fail(CodingErrorCode code, std::string what) {
        failed_ = true;
        error_ = coding::error(code, kFormat, what);
        return false;
    }

    bool countElement() {
        if (stack_.empty()) return true;
        if (++elements_ > limits_.maxElements) return fail(CodingErrorCode::LimitExceeded, "too many elements");
        return true;
    }

    bool add(Value v) {
        if (!countElement()) return false;
        if (stack_.empty()) {
            result_ = std::move(v);
            return true;
        }
        auto& open = stack_.back();
        if (auto* a = open.container.asArray())
            a->push_back(std::move(v));
        else
            *std::exchange(open.slot, nullptr) = std::move(v);
        return true;
    }

    bool open(Value container) {
        if (stack_.size() + 1 > limits_.maxDepth) return fail(CodingErrorCode::LimitExceeded, "nesting too deep");
        if (!countElement()) return false;
        stack_.push_back(Open{std::move(container)});
        return true;
    }

    bool close() {
        Value done = std::move(stack_.back().container);
        stack_.pop_back();
        --elements_;  // counted when opened; add() counts it again
        return add(std::move(done));
    }

    const DecodeLimits& limits_;
    std::vector<Open> stack_;
    Value result_;
    std::size_t elements_ = 0;
    bool failed_ = false;
    Error error_;
};

// Reads the JSON nearly every document here is made of (ASCII text with the plain escapes,
// numbers whose integer part has up to 18 digits, true, false and null) straight into a Value.
// On anything else, whether well-formed or not (a \u escape, text beyond ASCII, a longer
// integer part, a number out of a double's range, a byte-order mark, a duplicate key, a limit
// reached, any fault), it answers nothing and the SAX decoder reads the whole input and gives
// its own verdict. So it never accepts what that decoder refuses, and it reads what it accepts
// to the value that decoder would build: the same types, the same counting of elements and
// depth.
class PlainReader {
public:
    PlainReader(std::string_view text, const DecodeLimits& limits)
        : p_(text.data()), end_(text.data() + text.size()), limits_(limits) {}

    std::optional<Value> run() {
        skipSpace();
        Value v;
        if (!value(v, 0)) return std::nullopt;
        skipSpace();
        if (p_ != end_) return std::nullopt;
        return v;
    }

private:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    // Every value inside a container counts, containers once, as the SAX builder counts.
    bool countElement() { return ++elements_ <= limits_.maxElements; }

    // Deeper documents are left to the SAX parser, which does not recurse: this reader does.
    static constexpr std::size_t kMaximumDepth = 64;

    // `depth` is the number of containers around the value.
    bool value(Value& out, std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = Value(std::move(text));
                return true;
            }
            case 't': return literal("true", Value(true), out);
            case 'f': return literal("false", Value(false), out);
            case 'n': return literal("null", Value(), out);
            default: return number(out);
        }
    }

    bool object(Value& out, std::size_t depth) {
        return container<Value::Dictionary>(out, depth, '}', [&](Value::Dictionary& dictionary) {
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!string(key)) return false;
            skipSpace();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skipSpace();
            auto [slot, made] = dictionary.try_emplace(std::move(key));
            return made && countElement() && value(slot->second, depth);
        });
    }

    bool array(Value& out, std::size_t depth) {
        return container<Value::Array>(out, depth, ']', [&](Value::Array& elements) {
            return countElement() && value(elements.emplace_back(), depth);
        });
    }

    // A container whose opening bracket `p_` stands on: its elements, each read by `element`,
    // separated by commas up to `close`.
    template <typename Container, typename ReadElement>
    bool container(Value& out, std::size_t depth, char close, ReadElement element) {
        if (depth > limits_.maxDepth || depth > kMaximumDepth) return false;
        ++p_;
        Container elements;
        skipSpace();
        if (p_ != end_ && *p_ == close) {
            ++p_;
            out = Value(std::move(elements));
            return true;
        }
        for (;;) {
            if (!element(elements)) return false;
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == close) {
                ++p_;
                out = Value(std::move(elements));
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skipSpace();
        }
    }

    // A string of ASCII text with the plain escapes; `p_` stands on its opening quote.
    bool string(std::string& out) {
        ++p_;
        const char* run = p_;
        for (;;) {
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            // Control characters are faults; text beyond ASCII is the SAX decoder's to check.
            if (c < 0x20 || c >= 0x80) return false;
            if (c != '\\') {
                ++p_;
                continue;
            }
            out.append(run, p_);
            if (++p_ == end_) return false;
            const char escaped = plainEscape(*p_);
            if (escaped == 0) return false;  // \u and any other escape
            out += escaped;
            run = ++p_;
        }
    }

    bool literal(std::string_view word, Value v, Value& out) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        out = std::move(v);
        return true;
    }

    // A number whose integer part has at most 18 digits. Without fraction or exponent it is
    // typed as the SAX decoder types it, a signed 64-bit integer (in range either way); with
    // one it is the nearest double, as the SAX decoder's conversion gives it, and one out of
    // a double's range is left to that decoder.
    bool number(Value& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        const char* digits = p_;
        std::int64_t magnitude = 0;
        while (p_ != end_ && isDigit(*p_)) {
            if (p_ - digits == 18) return false;
            magnitude = magnitude * 10 + (*p_ - '0');
            ++p_;
        }
        const auto length = p_ - digits;
        // No digit, or a leading zero.
        if (length == 0 || (digits[0] == '0' && length > 1)) return false;
        if (p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E')) {
            out = Value(negative ? -magnitude : magnitude);
            return true;
        }
        if (*p_ == '.' && !digitsAfter(++p_)) return false;
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digitsAfter(p_)) return false;
        }
        double d = 0;
        const auto [end, fault] = std::from_chars(start, p_, d);
        if (fault != std::errc() || end != p_ || !std::isfinite(d)) return false;
        out = Value(d);
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    // Steps `at` over one digit or more; false when none is there.
    bool digitsAfter(const char*& at) const {
        const char* first = at;
        while (at != end_ && isDigit(*at)) ++at;
        return at != first;
    }

    const char* p_;
    const char* end_;
    const DecodeLimits& limits_;
    std::size_t elements_ = 0;
};

}  // namespace

Status write(const Value& value, Writer& out) {
    Error error;
    if (!write(value, out, error)) return error;
    return {};
}

Status writeMember(std::string_view key, const Value& value, Writer& out) {
    if (!out.key(key)) return coding::error(CodingErrorCode::Unsupported, kFormat, "key is not valid UTF-8");
    return write(value, out);
}

Result<std::string> encode(const Value& value, bool pretty, bool /*sortedKeys*/) {
    // Value dictionaries are ordered by key already, so the output is always sorted.
    std::string text;
    Writer writer(text, pretty ? 2 : -1);
    Error error;
    if (!write(value, writer, error)) return error;
    return text;
}

Result<Value> decode(std::string_view text, const DecodeLimits& limits) {
    if (text.size() > limits.maxInputBytes)
        return coding::error(CodingErrorCode::LimitExceeded, kFormat, "input is too large");
    if (auto plain = PlainReader(text, limits).run()) return std::move(*plain);
    Builder builder(limits);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& e) {
        return coding::error(CodingErrorCode::Malformed, kFormat, e.what());
    }
    if (!ok) {
        if (!builder.failed() && builder.error().domain.empty())
            return coding::error(CodingErrorCode::Malformed, kFormat, "malformed input");
        return std::move(builder.error());
    }
    return std::move(builder.result());
}

}  // namespace outside::json
