/*
 * Implements reading, comparing and printing of the dynamic value, all by looking at which
 * alternative the variant holds. Numeric reads convert between the signed and unsigned forms where
 * the number fits, and equality of integers is built on those reads. Comparison and printing
 * recurse through arrays and dictionaries.
 */
#include "Outside/Base/Value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Outside/Base/Error.h"

namespace outside {

// Defined here because the header only forward-declares Error, and copying one needs the full
// type.
Value::Value(const outside::Error& e) : storage_(std::make_shared<const outside::Error>(e)) {}

// A null pointer becomes an empty buffer. operator== and debugDescription() dereference asData()
// unchecked and rely on this.
Value::Value(SharedData d) : storage_(d ? std::move(d) : std::make_shared<const outside::Data>()) {}

Value::SharedData Value::sharedData() const {
    auto d = std::get_if<SharedData>(&storage_);
    return d ? *d : nullptr;
}

std::optional<bool> Value::asBool() const {
    if (auto b = std::get_if<bool>(&storage_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInt64() const {
    if (auto i = std::get_if<std::int64_t>(&storage_)) return *i;
    if (auto u = std::get_if<std::uint64_t>(&storage_)) {
        // Unsigned values up to 2^63 - 1 convert; 2^63 itself gives nothing rather than wrapping
        // to a negative number. A Real is not converted, even when it is whole.
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(*u);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Value::asUInt64() const {
    if (auto u = std::get_if<std::uint64_t>(&storage_)) return *u;
    if (auto i = std::get_if<std::int64_t>(&storage_)) {
        // A negative number gives nothing, so -1 does not turn into 2^64 - 1.
        if (*i >= 0) return static_cast<std::uint64_t>(*i);
    }
    return std::nullopt;
}

std::optional<double> Value::asDouble() const {
    if (auto d = std::get_if<double>(&storage_)) return *d;
    if (auto i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
    if (auto u = std::get_if<std::uint64_t>(&storage_)) return static_cast<double>(*u);
    return std::nullopt;
}

std::optional<outside::Date> Value::asDate() const {
    if (auto d = std::get_if<outside::Date>(&storage_)) return *d;
    return std::nullopt;
}

Value::ErrorRef Value::asError() const {
    if (auto e = std::get_if<ErrorRef>(&storage_)) return *e;
    return nullptr;
}

const Value* Value::find(std::string_view key) const {
    auto dict = asDictionary();
    if (!dict) return nullptr;
    // The map's transparent comparison looks up the string_view directly, without building a
    // std::string.
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

// Even a plain read through this inserts a missing key, so find() is the one to use for looking.
// The returned reference stays valid while other keys are added, since map entries do not move.
Value& Value::operator[](std::string_view key) {
    if (isNull()) storage_ = Dictionary{};
    auto dict = asDictionary();
    if (!dict) {
        std::fprintf(stderr, "Value::operator[] on a %s\n", typeName(type()));
        std::abort();
    }
    auto it = dict->find(key);
    if (it == dict->end()) it = dict->emplace(std::string(key), Value()).first;
    return it->second;
}

std::size_t Value::size() const {
    if (auto a = asArray()) return a->size();
    if (auto d = asDictionary()) return d->size();
    return 0;
}

bool operator==(const Value& a, const Value& b) {
    // Two integers match if they agree as signed or, failing that, as unsigned numbers. Two
    // Unsigned 2^63 do not fit the signed form and are compared as unsigned. Integer -1 and
    // Unsigned 2^64 - 1 share neither form, so they differ although their bits are the same.
    if (a.isInteger() && b.isInteger()) {
        auto ai = a.asInt64(), bi = b.asInt64();
        if (ai && bi) return *ai == *bi;
        auto au = a.asUInt64(), bu = b.asUInt64();
        return au && bu && *au == *bu;
    }
    if (a.type() != b.type()) return false;
    if (a.type() == Value::Type::Error) {
        auto ea = a.asError(), eb = b.asError();
        // An ErrorRef may be null: two nulls are equal, and a null never equals an error.
        return ea == eb || (ea && eb && *ea == *eb);
    }
    // Compared by bytes here, because the variant's own comparison would only compare the shared
    // pointers.
    if (a.type() == Value::Type::Data) return *a.asData() == *b.asData();
    // For descriptors this compares pointers, which is the identity wanted. Arrays and
    // dictionaries come back to this operator for each element, so nested data and errors still
    // compare by content. A Real NaN is unequal even to itself.
    return a.storage_ == b.storage_;
}

const char* typeName(Value::Type type) {
    switch (type) {
        case Value::Type::Null: return "null";
        case Value::Type::Bool: return "bool";
        case Value::Type::Integer: return "integer";
        case Value::Type::Unsigned: return "unsigned integer";
        case Value::Type::Real: return "real";
        case Value::Type::String: return "string";
        case Value::Type::Data: return "data";
        case Value::Type::Date: return "date";
        case Value::Type::Array: return "array";
        case Value::Type::Dictionary: return "dictionary";
        case Value::Type::Descriptor: return "descriptor";
        case Value::Type::Error: return "error";
    }
    return "unknown";
}

std::string Value::debugDescription() const {
    // type() is the variant's index cast to the enum, so the std::get calls below hold only while
    // the enumerators and the variant's alternatives are in the same order.
    switch (type()) {
        case Type::Null: return "null";
        case Type::Bool: return *asBool() ? "true" : "false";
        case Type::Integer: return std::to_string(std::get<std::int64_t>(storage_));
        case Type::Unsigned: return std::to_string(std::get<std::uint64_t>(storage_));
        case Type::Real: {
            char buf[64];
            // 17 significant digits tell any two doubles apart, at the price of 0.1 printing as
            // 0.10000000000000001. A whole number such as 1.0 prints as "1", just like an Integer.
            std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(storage_));
            return buf;
        }
        case Type::String: return "\"" + *asString() + "\"";
        // Gives the size only, so a large payload does not flood a log.
        case Type::Data: return "<" + std::to_string(asData()->size()) + " bytes>";
        case Type::Date: return asDate()->iso8601();
        case Type::Array: {
            std::string out = "[";
            bool first = true;
            for (const auto& v : *asArray()) {
                if (!first) out += ", ";
                first = false;
                out += v.debugDescription();
            }
            return out + "]";
        }
        case Type::Dictionary: {
            std::string out = "{";
            bool first = true;
            // The map iterates in key order, so equal dictionaries list their keys in the same
            // order.
            for (const auto& [k, v] : *asDictionary()) {
                if (!first) out += ", ";
                first = false;
                out += "\"" + k + "\": " + v.debugDescription();
            }
            return out + "}";
        }
        case Type::Descriptor: {
            auto fd = *asDescriptor();
            // A null descriptor pointer prints as -1.
            return "<descriptor " + std::to_string(fd ? fd->get() : -1) + ">";
        }
        case Type::Error: {
            auto e = asError();
            // The ErrorRef constructor accepts null, hence the fallback text.
            return e ? e->debugDescription() : "<error>";
        }
    }
    return "?";
}

}  // namespace outside
