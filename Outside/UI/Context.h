// Context: what a view's body can ask of the framework while it is evaluated: its state,
// environment values, focused values and a way to ask for re-evaluation when a model it
// observes changes.
//
// Valid only during the body call that received it; the State handles and invalidators it
// hands out stay valid for as long as the view's identity lives. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>

#include "Outside/UI/Element.h"
#include "Outside/UI/State.h"

namespace outside::ui {

class Node;
class ViewGraph;

// Reads, when it is called, what the view that made it would read then: its environment
// values and the focused values (an action reads what holds as it runs, not what held when the
// view was last evaluated). Its reads do not make the view depend on the values. Nothing once
// the view is gone. Main queue only.
class ContextReader {
public:
    template <class T>
    std::optional<T> environment(const EnvironmentKey<T>& key) const {
        const EnvironmentValues* env = environmentValues();
        return env ? std::optional<T>(env->get(key)) : std::nullopt;
    }
    template <class T>
    std::optional<T> focusedValue(const FocusedValueKey<T>& key) const {
        const void* raw = focusedRaw(key.name);
        return raw ? std::optional<T>(*static_cast<const T*>(raw)) : std::nullopt;
    }

private:
    friend class Context;
    ContextReader(std::weak_ptr<Node> node, ViewGraph* graph) : node_(std::move(node)), graph_(graph) {}
    const EnvironmentValues* environmentValues() const;
    const void* focusedRaw(const char* key) const;

    std::weak_ptr<Node> node_;
    ViewGraph* graph_;
};

class Context {
public:
    Context(ViewGraph& graph, Node& node, const EnvironmentValues& env) : graph_(graph), node_(node), env_(env) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // View-local state under `name`, created with `initial` the first time this identity asks.
    template <class T>
    State<T> state(const char* name, T initial = T{}) {
        auto slot = stateSlot(name, typeid(T), [&] { return std::make_shared<detail::StateBox<T>>(std::move(initial)); });
        return State<T>(std::static_pointer_cast<detail::StateBox<T>>(slot));
    }
    // The same, with the initial value made only when the state is first created.
    template <class T, class Make>
    State<T> lazyState(const char* name, Make make) {
        auto slot = stateSlot(name, typeid(T), [&] { return std::make_shared<detail::StateBox<T>>(make()); });
        return State<T>(std::static_pointer_cast<detail::StateBox<T>>(slot));
    }

    // Reads an environment value; the view is evaluated again when that value changes.
    template <class T>
    const T& environment(const EnvironmentKey<T>& key) {
        recordEnvironmentRead(key.name);
        return env_.get(key);
    }
    const EnvironmentValues& environmentValues() const { return env_; }

    // The value published under `key` by the focused view or its ancestors (or anywhere in
    // the scene for scene values); re-evaluated when it changes.
    template <class T>
    std::optional<T> focusedValue(const FocusedValueKey<T>& key) {
        const void* raw = focusedRaw(key.name);
        return raw ? std::optional<T>(*static_cast<const T*>(raw)) : std::nullopt;
    }
    template <class T>
    std::shared_ptr<T> focusedObject() {
        const void* raw = focusedRaw(typeid(T).name());
        return raw ? *static_cast<const std::shared_ptr<T>*>(raw) : nullptr;
    }

    // A reader of this view's environment and focused values at the time it is called.
    ContextReader reader();

    // A callable that marks this view for re-evaluation; holds the view weakly, so it may be
    // kept by a model subscription and called after the view is gone.
    std::function<void()> invalidator();
    // Keeps `token` (a subscription) alive as long as this view's identity, replacing the one
    // kept under the same key (usually the address of what is observed).
    void keep(const void* key, std::shared_ptr<void> token);
    bool isKept(const void* key) const;
    // What is kept under `key`, or null.
    std::shared_ptr<void> kept(const void* key) const;

    ViewGraph& graph() { return graph_; }
    Node& node() { return node_; }

private:
    std::shared_ptr<detail::StateBoxBase> stateSlot(const char* name, std::type_index type,
                                                    const std::function<std::shared_ptr<detail::StateBoxBase>()>& make);
    void recordEnvironmentRead(const char* name);
    const void* focusedRaw(const char* key);

    ViewGraph& graph_;
    Node& node_;
    const EnvironmentValues& env_;
};

// A view's state kept as a field of the view value ("lazily initialised"): it holds its initial
// value until the view's body binds it (`bind`) to the storage the view graph keeps for the
// view's identity under a name. Copies of one view value share the binding, so actions and
// tasks that captured the view read and write that storage. Not part of a view's equality.
// Main queue only.
template <class T>
class LazyState {
public:
    LazyState() : LazyState(T{}) {}
    explicit LazyState(T initial) : slot_(std::make_shared<Slot>(std::move(initial))) {}

    void bind(Context& cx, const char* name) const {
        if (!slot_->state) slot_->state.emplace(cx.state<T>(name, slot_->initial));
    }
    const T& get() const { return slot_->state ? slot_->state->get() : slot_->initial; }
    void set(T value) const {
        if (slot_->state) slot_->state->set(std::move(value));
        else slot_->initial = std::move(value);
    }
    Binding<T> binding() const {
        LazyState self = *this;
        return Binding<T>([self] { return self.get(); }, [self](T v) { self.set(std::move(v)); });
    }
    friend bool operator==(const LazyState&, const LazyState&) { return true; }

private:
    struct Slot {
        explicit Slot(T v) : initial(std::move(v)) {}
        T initial;
        std::optional<State<T>> state;
    };
    std::shared_ptr<Slot> slot_;
};

// An environment value kept as a field of the view value: empty (the key's default) until the
// view's body reads it (`bind`); copies of one view value share what was read.
template <class T>
class EnvironmentField {
public:
    explicit EnvironmentField(const EnvironmentKey<T>& key) : key_(&key), slot_(std::make_shared<std::optional<T>>()) {}
    void bind(Context& cx) const { *slot_ = cx.environment(*key_); }
    T get() const { return *slot_ ? **slot_ : key_->defaultValue; }
    friend bool operator==(const EnvironmentField&, const EnvironmentField&) { return true; }

private:
    const EnvironmentKey<T>* key_;
    std::shared_ptr<std::optional<T>> slot_;
};

}  // namespace outside::ui
