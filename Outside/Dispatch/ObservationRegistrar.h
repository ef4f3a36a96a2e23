// Observation by access: an object keeps plain properties and one ObservationRegistrar. Each
// getter tells the registrar that the property was read (access), each setter that it changed
// (didSet, or assign() which stores and tells in one step). Whoever wants to follow what a
// piece of code reads runs it under ObservationTracking: the reads made on this thread while it
// runs are recorded, and the tracking's observer is told after each later change of one of
// them, and of nothing else.
//
//   class Model {
//   public:
//       int count() const { return registrar_.read(count_); }
//       void setCount(int v) { registrar_.write(count_, v); }
//   private:
//       int count_ = 0;
//       outside::ObservationRegistrar registrar_;
//   };
//
//   auto tracking = outside::ObservationTracking::track([&] { show(model.count()); }, redraw);
//   model.setCount(1);                // redraw runs
//
// A property is named by the address of its storage (any address that stays the object's
// while it lives). assign() tells only of a real change for values with equality. A view's
// body is run under a tracking by the view graph (Outside/UI), so a view that reads a property
// is evaluated again when it changes. Trackings nest: an inner one records its own reads only.
// Observers run synchronously on the setter's thread, after the value is stored; an observer
// may end any tracking, its own included. Thread-safe.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Outside/Dispatch/Subscription.h"

namespace outside {

namespace detail {
struct RegistrarState;
}

class ObservationRegistrar {
public:
    ObservationRegistrar();
    ~ObservationRegistrar();
    ObservationRegistrar(const ObservationRegistrar&) = delete;
    ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;

    // Records a read of `property` in the tracking running on this thread, if any.
    void access(const void* property) const;
    // Tells every tracking that read `property` that it changed.
    void didSet(const void* property) const;

    // Stores `value` in `stored` and tells of the change, unless the two are equal.
    template <class T>
    void assign(const void* property, T& stored, T value) const {
        if constexpr (std::equality_comparable<T>) {
            if (stored == value) return;
        }
        stored = std::move(value);
        didSet(property);
    }

    // A getter's and a setter's whole work for a property kept in `field`.
    template <class T>
    const T& read(const T& field) const {
        access(&field);
        return field;
    }
    template <class T>
    void write(T& field, T value) const {
        assign(&field, field, std::move(value));
    }
    // The setter of a property that tells of every write, also of a value equal to the one held.
    template <class T>
    void writeAlways(T& field, T value) const {
        field = std::move(value);
        didSet(&field);
    }

    // How many trackings follow `property` now.
    std::size_t observerCount(const void* property) const;

private:
    std::shared_ptr<detail::RegistrarState> state_;
};

class ObservationTracking {
public:
    ObservationTracking() = default;
    // Runs `apply` recording its reads; `onChange` is told after each later change of any of
    // them, for as long as the tracking lives.
    static ObservationTracking track(const std::function<void()>& apply, std::function<void()> onChange);

    // Nothing was read.
    bool empty() const { return registrations_.empty(); }

private:
    std::vector<Subscription> registrations_;
};

}  // namespace outside
