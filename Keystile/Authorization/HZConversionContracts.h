// The two contracts that tie this library's types to the core library's: a library type that
// makes its core counterpart (a `toCore()` member, or for an enumeration, which can have no
// members, a `toCore(value)` overload beside it), and a core type from which this library
// makes its value form (`keystileValue(core)`, an overload this library declares next to the
// value form, found by argument-dependent lookup since the core types cannot be given members
// here).
#pragma once

template <typename T>
concept PinhallowConvertible = requires(const T& value) { value.toCore(); } || requires(const T& value) { toCore(value); };

template <typename Core>
concept KeystileConvertible = requires(const Core& core) { keystileValue(core); };
