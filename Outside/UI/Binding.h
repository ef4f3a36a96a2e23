// Binding<T>: a two-way reference to a value that lives elsewhere (view state, a model's
// property, a dictionary entry). Constant bindings ignore writes; derived bindings map a
// binding of one type onto another (a member, an optional, a set membership).
//
// Bindings are values and may be copied into closures. User-interface state is touched on the
// main queue only, so reading or writing a binding belongs on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace outside::ui {

template <class T>
class Binding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(T)>;

    Binding() : Binding(constant(T{})) {}
    Binding(Getter get, Setter set)
        : impl_(std::make_shared<Impl>(Impl{std::move(get), std::move(set)})) {}

    static Binding constant(T value) {
        auto shared = std::make_shared<T>(std::move(value));
        return Binding([shared] { return *shared; }, [](T) {});
    }

    T get() const { return impl_->get(); }
    T operator()() const { return get(); }
    void set(T value) const { impl_->set(std::move(value)); }

    // A binding to a member of the value.
    template <class M, class C = T>
        requires std::is_class_v<C>
    Binding<M> member(M C::*field) const {
        Binding self = *this;
        return Binding<M>([self, field] { return self.get().*field; },
                          [self, field](M v) {
                              T whole = self.get();
                              whole.*field = std::move(v);
                              self.set(std::move(whole));
                          });
    }

    // A binding derived through a pair of conversions.
    template <class U, class Get, class Set>
    Binding<U> map(Get toU, Set fromU) const {
        Binding self = *this;
        return Binding<U>([self, toU] { return toU(self.get()); },
                          [self, fromU](U u) { self.set(fromU(std::move(u))); });
    }

private:
    struct Impl {
        Getter get;
        Setter set;
    };
    std::shared_ptr<const Impl> impl_;
};

// The Boolean view of a binding to an optional value or a nullable pointer: true while the
// value is set; writing false clears it, writing true changes nothing. Sheets and alerts
// presented by an item are driven by it.
template <class T>
Binding<bool> isNotNil(const Binding<std::optional<T>>& item) {
    return Binding<bool>([item] { return item.get().has_value(); },
                         [item](bool on) {
                             if (!on) item.set(std::nullopt);
                         });
}
template <class T>
Binding<bool> isNotNil(const Binding<std::shared_ptr<T>>& item) {
    return Binding<bool>([item] { return item.get() != nullptr; },
                         [item](bool on) {
                             if (!on) item.set(nullptr);
                         });
}

// The same view of an optional, by its older name.
template <class T>
Binding<bool> isPresent(const Binding<std::optional<T>>& item) {
    return isNotNil(item);
}

}  // namespace outside::ui
