// AnyTag: a type-erased, equatable value used for identities (ForEach keys, `.id`), tags of
// list rows and picker options, selections and drag payloads.
//
// A value type; copies share the immutable payload. Safe to read from several threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <type_traits>

namespace outside::ui {

namespace detail {
template <class T>
concept TagValue = std::is_copy_constructible_v<T> && requires(const T& a, const T& b) {
    { a == b } -> std::convertible_to<bool>;
};
template <class T>
concept StdHashable = requires(const T& v) { { std::hash<T>{}(v) } -> std::convertible_to<std::size_t>; };
}  // namespace detail

class AnyTag {
public:
    AnyTag() = default;
    template <class T>
        requires(!std::is_same_v<std::decay_t<T>, AnyTag> && detail::TagValue<std::decay_t<T>>)
    AnyTag(T value) : box_(std::make_shared<Box<std::decay_t<T>>>(std::move(value))) {}
    // String literals become std::string so "a" and std::string("a") are the same tag.
    AnyTag(const char* s) : AnyTag(std::string(s)) {}

    bool empty() const { return !box_; }
    std::type_index type() const { return box_ ? box_->type() : std::type_index(typeid(void)); }

    template <class T>
    const T* get() const {
        if (!box_ || box_->type() != std::type_index(typeid(T))) return nullptr;
        return &static_cast<const Box<T>*>(box_.get())->value;
    }

    std::size_t hash() const { return box_ ? box_->hash() : 0; }
    // A template, so that no other type converts to AnyTag just to be compared.
    template <class A, class B>
        requires(std::is_same_v<A, AnyTag> && std::is_same_v<B, AnyTag>)
    friend bool operator==(const A& a, const B& b) {
        if (a.box_ == b.box_) return true;
        if (!a.box_ || !b.box_ || a.box_->type() != b.box_->type()) return false;
        return a.box_->equals(*b.box_);
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual std::type_index type() const = 0;
        virtual bool equals(const Base& other) const = 0;
        virtual std::size_t hash() const = 0;
    };
    template <class T>
    struct Box final : Base {
        explicit Box(T v) : value(std::move(v)) {}
        std::type_index type() const override { return typeid(T); }
        bool equals(const Base& other) const override {
            return value == static_cast<const Box&>(other).value;
        }
        std::size_t hash() const override {
            if constexpr (detail::StdHashable<T>) return std::hash<T>{}(value);
            else return 0;
        }
        T value;
    };
    std::shared_ptr<const Base> box_;
};

struct AnyTagHash {
    std::size_t operator()(const AnyTag& t) const { return t.hash(); }
};

}  // namespace outside::ui
