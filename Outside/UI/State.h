// State<T>: view-local state. A view asks its Context for state under a name; the storage
// belongs to the view's identity in the tree, so it survives re-evaluation of the same view
// and starts afresh when the identity changes (a new `.id`, a different branch, a new row).
//
// A State handle may be copied into closures (button actions, bindings); writing it after
// the view is gone does nothing. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <utility>

#include "Outside/UI/Binding.h"
#include "Outside/UI/Environment.h"

namespace outside::ui {

namespace detail {
struct StateBoxBase {
    virtual ~StateBoxBase() = default;
    virtual std::type_index type() const = 0;
    // Marks the owning view for re-evaluation; empty once the view is gone.
    std::function<void()> invalidate;
};
template <class T>
struct StateBox final : StateBoxBase {
    explicit StateBox(T v) : value(std::move(v)) {}
    std::type_index type() const override { return typeid(T); }
    T value;
};
}  // namespace detail

template <class T>
class State {
public:
    explicit State(std::shared_ptr<detail::StateBox<T>> box) : box_(std::move(box)) {}

    const T& get() const { return box_->value; }
    const T& operator*() const { return box_->value; }
    const T* operator->() const { return &box_->value; }

    // Stores the value; the view is evaluated again only when it really changed (for types
    // with `==`; others always count as a change).
    void set(T value) const {
        if constexpr (detail::Equatable<T>) {
            if (box_->value == value) return;
        }
        box_->value = std::move(value);
        if (box_->invalidate) box_->invalidate();
    }

    Binding<T> binding() const {
        State self = *this;
        return Binding<T>([self] { return self.get(); }, [self](T v) { self.set(std::move(v)); });
    }

private:
    std::shared_ptr<detail::StateBox<T>> box_;
};

}  // namespace outside::ui
