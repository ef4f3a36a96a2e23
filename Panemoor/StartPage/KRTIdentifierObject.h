// An identifier that is any object its maker chooses: any copyable value with equality and a
// std::hash (a string, a host's own struct, a pointer to a host object). Two identifiers are
// equal when they hold values of the same type that are equal; C text is held as a std::string
// (never as the pointer). Start page sections, their customization rows and recent items name
// themselves with one.
#pragma once

#include <concepts>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace krt_identifier_object_detail {
// Outside the identifier's class, so that comparing these never looks for its operator==.
struct IdentifierValue {
    virtual ~IdentifierValue() = default;
    virtual bool equals(const IdentifierValue& other) const = 0;
    virtual std::size_t hash() const = 0;
    virtual std::string description() const = 0;
};
template <typename T>
struct HeldIdentifier final : IdentifierValue {
    explicit HeldIdentifier(T v) : value(std::move(v)) {}
    bool equals(const IdentifierValue& other) const override {
        const auto* same = dynamic_cast<const HeldIdentifier*>(&other);
        return same && same->value == value;
    }
    std::size_t hash() const override { return std::hash<T>{}(value); }
    // A string reads as itself, a value that describes itself as it does, any other value as
    // "<Object: address>".
    std::string description() const override {
        if constexpr (std::same_as<T, std::string>) {
            return value;
        } else if constexpr (requires { { value.description() } -> std::convertible_to<std::string>; }) {
            return value.description();
        } else {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "<Object: %p>", static_cast<const void*>(&value));
            return buffer;
        }
    }
    const T value;
};
// An optional is never held: comparing optionals of identifiers must not turn one into the
// value of another.
template <typename T>
inline constexpr bool isOptional = false;
template <typename T>
inline constexpr bool isOptional<std::optional<T>> = true;
}  // namespace krt_identifier_object_detail

class KRTIdentifierObject {
public:
    template <typename T>
        requires(!std::same_as<std::decay_t<T>, KRTIdentifierObject> && !krt_identifier_object_detail::isOptional<std::decay_t<T>> &&
                 !std::same_as<std::decay_t<T>, char*> &&
                 !std::same_as<std::decay_t<T>, const char*> && std::copy_constructible<std::decay_t<T>> &&
                 std::equality_comparable<std::decay_t<T>> && requires(const std::decay_t<T>& v) { std::hash<std::decay_t<T>>{}(v); })
    KRTIdentifierObject(T value)  // NOLINT: any identifier value converts
        : held_(std::make_shared<const Held<std::decay_t<T>>>(std::move(value))) {}
    KRTIdentifierObject(const char* text) : KRTIdentifierObject(std::string(text)) {}  // NOLINT

    // The held value when it is a T; none otherwise.
    template <typename T>
    const T* as() const {
        const auto* held = dynamic_cast<const Held<T>*>(held_.get());
        return held ? &held->value : nullptr;
    }
    std::size_t hash() const { return held_->hash(); }
    std::string description() const { return held_->description(); }
    // Only identifiers themselves, or a value compared as the identifier it makes: the
    // operators never turn another type's operands into identifiers, which would make asking
    // whether that type compares ask it again.
    template <std::same_as<KRTIdentifierObject> Self>
    friend bool operator==(const Self& a, const Self& b) {
        return a.held_.get() == b.held_.get() || a.held_->equals(*b.held_);
    }
    template <std::same_as<KRTIdentifierObject> Self, typename T>
        requires(!std::same_as<T, KRTIdentifierObject> && std::constructible_from<KRTIdentifierObject, const T&>)
    friend bool operator==(const Self& a, const T& b) {
        return a == KRTIdentifierObject(b);
    }

private:
    template <typename T>
    using Held = krt_identifier_object_detail::HeldIdentifier<T>;
    // Values never change once held, so copies share them.
    std::shared_ptr<const krt_identifier_object_detail::IdentifierValue> held_;
};

template <>
struct std::hash<KRTIdentifierObject> {
    std::size_t operator()(const KRTIdentifierObject& identifier) const { return identifier.hash(); }
};
