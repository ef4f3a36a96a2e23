// A value holding one shared object, identified by that object: two wrappers are the same
// item exactly when they hold the same object. An optional wrapper drives an item sheet, so
// publishing a wrapper of another object presents a new sheet (its state starts afresh)
// even where the objects themselves are not comparable.
//
// A plain value; the wrapped object keeps its own queue contract.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

template <class T>
struct VXIdentifiableObject {
    std::shared_ptr<T> value;

    // The identity of the wrapped object (its address while it lives).
    std::uintptr_t id() const { return reinterpret_cast<std::uintptr_t>(value.get()); }

    friend bool operator==(const VXIdentifiableObject& a, const VXIdentifiableObject& b) { return a.value == b.value; }
};

template <class T>
struct std::hash<VXIdentifiableObject<T>> {
    std::size_t operator()(const VXIdentifiableObject<T>& object) const noexcept { return std::hash<std::uintptr_t>{}(object.id()); }
};
