// JSON coding of Value. Decoding runs nlohmann's SAX parser (iterative, strict UTF-8) into a
// builder that enforces the limits and refuses duplicate keys while it goes, so hostile input
// never builds a large intermediate document.
#include <cmath>
#include <nlohmann/json.hpp>

#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/Error.h"

namespace outside::json {

namespace {

constexpr std::string_view kFormat = "JSON";

bool toJSON(const Value& v, nlohmann::json& out, Error& error) {
    switch (v.type()) {
        case Value::Type::Null: out = nullptr; return true;
        case Value::Type::Bool: out = *v.asBool(); return true;
        case Value::Type::Integer: out = *v.asInt64(); return true;
        case Value::Type::Unsigned: out = *v.asUInt64(); return true;
        case Value::Type::Real: {
            double d = *v.asDouble();
            if (!std::isfinite(d)) {
                error = coding::error(CodingErrorCode::Unsupported, kFormat, "NaN and infinities have no JSON form");
                return false;
            }
            out = d;
            return true;
        }
        case Value::Type::String:
            if (!coding::isValidUTF8(*v.asString())) {
                error = coding::error(CodingErrorCode::Unsupported, kFormat, "string is not valid UTF-8");
                return false;
            }
            out = *v.asString();
            return true;
        case Value::Type::Data: out = coding::base64Encode(v.asData()->data(), v.asData()->size()); return true;
        case Value::Type::Date: out = v.asDate()->iso8601(); return true;
        case Value::Type::Array:
            out = nlohmann::json::array();
            for (const auto& e : *v.asArray()) {
                nlohmann::json j;
                if (!toJSON(e, j, error)) return false;
                out.push_back(std::move(j));
            }
            return true;
        case Value::Type::Dictionary:
            out = nlohmann::json::object();
            for (const auto& [k, e] : *v.asDictionary()) {
                if (!coding::isValidUTF8(k)) {
                    error = coding::error(CodingErrorCode::Unsupported, kFormat, "key is not valid UTF-8");
                    return false;
                }
                nlohmann::json j;
                if (!toJSON(e, j, error)) return false;
                out[k] = std::move(j);
            }
            return true;
        case Value::Type::Descriptor:
        case Value::Type::Error:
            error = coding::unrepresentable(kFormat, v.type());
            return false;
    }
    return false;
}

// Builds a Value from SAX events. Containers under construction live on `stack_`; a
// dictionary entry waits for its value under `pendingKey_`.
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
        auto* dict = stack_.back().first.asDictionary();
        if (dict->count(k)) return fail(CodingErrorCode::Malformed, "duplicate key");
        stack_.back().second = std::move(k);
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
        auto& [container, key] = stack_.back();
        if (auto* a = container.asArray())
            a->push_back(std::move(v));
        else
            container.asDictionary()->emplace(std::move(key), std::move(v));
        return true;
    }

    bool open(Value container) {
        if (stack_.size() + 1 > limits_.maxDepth) return fail(CodingErrorCode::LimitExceeded, "nesting too deep");
        if (!countElement()) return false;
        stack_.emplace_back(std::move(container), std::string());
        return true;
    }

    bool close() {
        Value done = std::move(stack_.back().first);
        stack_.pop_back();
        --elements_;  // counted when opened; add() counts it again
        return add(std::move(done));
    }

    const DecodeLimits& limits_;
    std::vector<std::pair<Value, std::string>> stack_;
    Value result_;
    std::size_t elements_ = 0;
    bool failed_ = false;
    Error error_;
};

}  // namespace

Result<std::string> encode(const Value& value, bool pretty, bool /*sortedKeys*/) {
    // Value dictionaries are ordered by key already, so the output is always sorted.
    nlohmann::json j;
    Error error;
    if (!toJSON(value, j, error)) return error;
    try {
        return j.dump(pretty ? 2 : -1);
    } catch (const std::exception& e) {
        return coding::error(CodingErrorCode::Unsupported, kFormat, e.what());
    }
}

Result<Value> decode(std::string_view text, const DecodeLimits& limits) {
    if (text.size() > limits.maxInputBytes)
        return coding::error(CodingErrorCode::LimitExceeded, kFormat, "input is too large");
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
