// The property-list value: the one dynamic value of the tree. It carries error details,
// defaults, inter-process messages and archives.
//
// A Value is a plain value type (copying copies the tree; byte strings, descriptors and errors
// are shared, immutable payloads, so copying a message that carries a megabyte copies no
// megabyte). Not synchronised: a Value shared between threads must not be mutated.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/OwnedFd.h"

namespace outside {

using Data = std::vector<std::uint8_t>;
struct Error;

class Value {
public:
    enum class Type { Null, Bool, Integer, Unsigned, Real, String, Data, Date, Array, Dictionary, Descriptor, Error };

    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;
    // A file descriptor travelling in an inter-process message. Shared so that copies of a
    // message do not close it twice; the last holder closes it.
    using Descriptor = std::shared_ptr<const OwnedFd>;
    using ErrorRef = std::shared_ptr<const outside::Error>;
    // Bytes held by shared ownership. Whoever made them decides what happens when the last
    // holder lets go (a decoder hands large buffers back for reuse, see RecycledData.h).
    using SharedData = std::shared_ptr<const outside::Data>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : storage_(b) {}
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I>)
    Value(I i) : storage_(static_cast<std::int64_t>(i)) {}
    template <typename U>
        requires(std::is_integral_v<U> && !std::is_same_v<U, bool> && std::is_unsigned_v<U>)
    Value(U u) : storage_(static_cast<std::uint64_t>(u)) {}
    Value(double d) : storage_(d) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(std::string_view s) : storage_(std::string(s)) {}
    Value(outside::Data d) : storage_(std::make_shared<const outside::Data>(std::move(d))) {}
    // Shares the bytes rather than copying them; a null pointer is taken as no bytes.
    Value(SharedData d);
    Value(outside::Date d) : storage_(d) {}
    Value(Array a) : storage_(std::move(a)) {}
    Value(Dictionary d) : storage_(std::move(d)) {}
    Value(Descriptor fd) : storage_(std::move(fd)) {}
    Value(const outside::Error& e);
    Value(ErrorRef e) : storage_(std::move(e)) {}

    Type type() const { return static_cast<Type>(storage_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    // True for Integer and Unsigned.
    bool isInteger() const { return type() == Type::Integer || type() == Type::Unsigned; }
    // True for Integer, Unsigned and Real.
    bool isNumber() const { return isInteger() || type() == Type::Real; }

    // Typed reads. Each returns nothing when the value has another type, or (for the numeric
    // reads) when the number does not fit the asked type exactly.
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInt64() const;
    std::optional<std::uint64_t> asUInt64() const;
    std::optional<double> asDouble() const;
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const outside::Data* asData() const {
        auto d = std::get_if<SharedData>(&storage_);
        return d ? d->get() : nullptr;
    }
    // The bytes of a Data value by shared ownership (null for another type): keeps them
    // without copying.
    SharedData sharedData() const;
    std::optional<outside::Date> asDate() const;
    const Array* asArray() const { return std::get_if<Array>(&storage_); }
    Array* asArray() { return std::get_if<Array>(&storage_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&storage_); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&storage_); }
    const Descriptor* asDescriptor() const { return std::get_if<Descriptor>(&storage_); }
    ErrorRef asError() const;

    // Dictionary access. find() answers nothing for a missing key or a non-dictionary.
    const Value* find(std::string_view key) const;
    // Turns a null value into an empty dictionary, then returns the entry (inserting null).
    // Calling it on a value of another type is a programming error and aborts.
    Value& operator[](std::string_view key);

    // Number of elements of an array or dictionary, else 0.
    std::size_t size() const;

    // Equality compares type and content; Integer 1 and Unsigned 1 are equal, Real 1.0 is not
    // equal to either. Descriptors compare by identity, errors by content.
    friend bool operator==(const Value& a, const Value& b);

    // A short human-readable rendering for logs and test failures (not a serialisation).
    std::string debugDescription() const;

private:
    // Data is never a null pointer.
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, SharedData, outside::Date,
                 Array, Dictionary, Descriptor, ErrorRef>
        storage_;
};

const char* typeName(Value::Type type);

}  // namespace outside
