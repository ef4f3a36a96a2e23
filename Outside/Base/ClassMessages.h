// Class operations reached by selector. A class whose operations belong to the class (not to
// an instance) has a class object: a type whose virtual operations are the class operations,
// declared in the order of the class's table, so that a subclass's class object overrides
// them and every call through the base class object (and every call one operation makes to
// another) runs the override. The operations that have a selector are listed in a
// MessageTable; a message sent by selector to a class object runs the operation on that
// object, so a subclass's class object answers with its overrides.
//
// Arguments and results travel as std::any: a string as std::string, an integer as any integral
// type that fits (or, at 64 bits, of the other signedness, see integerFrom), a boolean as bool,
// a record as itself or as a shared pointer to it, a list as a std::vector of its elements; an
// absent optional argument is the empty any, and an absent result (a null object) is the empty
// any too.
//
// Immutable once built; any thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Outside/Base/Error.h"

namespace outside::runtime {

inline constexpr std::string_view kClassMessageErrorDomain = "ClassMessageErrorDomain";
enum class ClassMessageError : std::int64_t { unrecognizedSelector = 1, wrongArguments = 2 };

using MessageArguments = std::vector<std::any>;

// What a message answers: the operation's result (empty: a null object), or why it did not run.
struct MessageReply {
    std::any value;
    std::optional<Error> error;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// An integer argument as the parameter's type: a number that fits; a 64-bit one of the other
// signedness converts as the platform passes integer arguments (a negative count reaches an
// unsigned count as its two's complement, which a count's format shows as the negative number).
template <class T>
std::optional<T> integerFrom(const std::any& a) {
    auto fits = [](auto n) -> std::optional<T> {
        if (!std::in_range<T>(n) && sizeof(T) != sizeof(std::uint64_t)) return std::nullopt;
        return static_cast<T>(n);
    };
    if (auto p = std::any_cast<std::int64_t>(&a)) return fits(*p);
    if (auto p = std::any_cast<std::uint64_t>(&a)) return fits(*p);
    if (auto p = std::any_cast<int>(&a)) return fits(*p);
    if (auto p = std::any_cast<unsigned>(&a)) return fits(*p);
    if (auto p = std::any_cast<long long>(&a)) return fits(*p);
    if (auto p = std::any_cast<unsigned long long>(&a)) return fits(*p);
    return std::nullopt;
}

// The argument `a` as the parameter type T (decayed), or none when it holds another type.
// Records are held by pointer to avoid a copy; the holder keeps what it points at alive.
template <class T>
struct Argument {
    std::optional<T> owned;
    const T* pointer = nullptr;
    bool read(const std::any& a) {
        if constexpr (IsOptional<T>::value) {
            using Inner = typename T::value_type;
            if (!a.has_value()) {
                owned = T(std::nullopt);
            } else if (auto p = std::any_cast<T>(&a)) {
                pointer = p;
                return true;
            } else {
                Argument<Inner> inner;
                if (!inner.read(a)) return false;
                owned = T(*inner.get());
            }
            pointer = &*owned;
            return true;
        } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            owned = integerFrom<T>(a);
            pointer = owned ? &*owned : nullptr;
            return owned.has_value();
        } else {
            if (auto p = std::any_cast<T>(&a)) pointer = p;
            else if (auto s = std::any_cast<std::shared_ptr<const T>>(&a)) pointer = s->get();
            else if (auto m = std::any_cast<std::shared_ptr<T>>(&a)) pointer = m->get();
            else if constexpr (std::is_same_v<T, std::string>) {
                if (auto c = std::any_cast<const char*>(&a)) owned = std::string(*c);
                pointer = owned ? &*owned : nullptr;
            }
            return pointer != nullptr;
        }
    }
    const T* get() const { return pointer; }
};

template <class R>
std::any resultValue(R&& r) {
    using D = std::decay_t<R>;
    if constexpr (IsOptional<D>::value) {
        if (!r) return std::any();
        return std::any(*std::forward<R>(r));
    } else {
        return std::any(std::forward<R>(r));
    }
}

}  // namespace detail

template <class ClassObject>
class MessageTable {
public:
    using Operation = std::function<MessageReply(const ClassObject&, const MessageArguments&)>;

    MessageTable(std::initializer_list<std::pair<std::string_view, Operation>> entries) {
        for (const auto& [selector, operation] : entries) operations_.emplace(std::string(selector), operation);
    }

    // The operation `method` of the class object, its arguments read from the message in
    // order: a message with another number of arguments, or an argument of another type, is
    // refused with wrongArguments.
    template <class R, class C, class... Params>
        requires std::is_base_of_v<C, ClassObject>
    static Operation operation(R (C::*method)(Params...) const) {
        return [method](const ClassObject& object, const MessageArguments& arguments) -> MessageReply {
            if (arguments.size() != sizeof...(Params)) return refused(ClassMessageError::wrongArguments, "wrong number of arguments");
            return call(object, method, arguments, std::index_sequence_for<Params...>{});
        };
    }

    bool respondsToSelector(std::string_view selector) const { return operations_.find(selector) != operations_.end(); }

    // Sends `selector` with `arguments` to `object` (the class object of the class or of a
    // subclass), which runs its own form of the operation.
    MessageReply send(const ClassObject& object, std::string_view selector, const MessageArguments& arguments = {}) const {
        auto it = operations_.find(selector);
        if (it == operations_.end()) return refused(ClassMessageError::unrecognizedSelector, "unrecognized selector " + std::string(selector));
        return it->second(object, arguments);
    }

private:
    static MessageReply refused(ClassMessageError code, std::string description) {
        return {std::any(), Error::withDescription(std::string(kClassMessageErrorDomain), static_cast<std::int64_t>(code), std::move(description))};
    }

    template <class R, class C, class... Params, std::size_t... I>
    static MessageReply call(const ClassObject& object, R (C::*method)(Params...) const, const MessageArguments& arguments,
                             std::index_sequence<I...>) {
        std::tuple<detail::Argument<std::decay_t<Params>>...> read;
        if (!(std::get<I>(read).read(arguments[I]) && ...)) return refused(ClassMessageError::wrongArguments, "argument of another type");
        if constexpr (std::is_void_v<R>) {
            // An operation without a result answers a null object.
            (object.*method)(*std::get<I>(read).get()...);
            return {std::any(), std::nullopt};
        } else {
            return {detail::resultValue((object.*method)(*std::get<I>(read).get()...)), std::nullopt};
        }
    }

    std::map<std::string, Operation, std::less<>> operations_;
};

// The class-level form a class with class operations derives from: its class object (one
// shared instance of `ClassObject`), its message table (each class defines its own, declaring
// the specialisation of `messages` beside the class) and messages sent by selector to its
// class object or to a subclass's.
template <class ClassObject>
class ClassOperations {
public:
    using Class = ClassObject;
    using Messages = MessageTable<ClassObject>;

    static const ClassObject& classObject() {
        static const ClassObject object;
        return object;
    }
    static const Messages& messages();
    static MessageReply send(std::string_view selector, const MessageArguments& arguments = {}, const ClassObject& receiver = classObject()) {
        return messages().send(receiver, selector, arguments);
    }
};

}  // namespace outside::runtime
