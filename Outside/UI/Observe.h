// Observing models from a view: `observe(cx, model->property)` reads an observable value
// and re-evaluates the view when it changes. The subscription belongs to the view's identity
// and ends when the view goes away.
//
// Observable view models are written on the main queue (user-interface state lives there);
// the change reaches the view synchronously and is evaluated at the next update.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Published.h"
#include "Outside/UI/Context.h"

namespace outside::ui {

template <class T>
T observe(Context& cx, Observable<T>& value) {
    if (!cx.isKept(&value)) {
        auto invalidate = cx.invalidator();
        auto sub = std::make_shared<Subscription>(value.observeChanges(std::move(invalidate)));
        cx.keep(&value, std::move(sub));
    }
    return value.get();
}

// A two-way binding to a model's property that the view does not observe: for a value whose
// changes the parts showing it follow themselves (the selection of a long list, followed row
// by row through `observeMembership`), so a change does not evaluate the whole view again.
template <class M, class T>
Binding<T> unobservedBinding(const std::shared_ptr<M>& model, Observable<T> M::*property) {
    return Binding<T>([model, property] { return ((*model).*property).get(); },
                      [model, property](T v) { ((*model).*property).set(std::move(v)); });
}

// A two-way binding to a model's observable property, observed by the view. The binding
// holds the model, so it stays valid in closures that outlive the evaluation.
template <class M, class T>
Binding<T> binding(Context& cx, const std::shared_ptr<M>& model, Observable<T> M::*property) {
    observe(cx, (*model).*property);
    return unobservedBinding(model, property);
}

// The same for a published value of a model object: its writes announce the object's change.
template <class M, class T, Announce When>
Binding<T> binding(Context& cx, const std::shared_ptr<M>& model, Published<T, When> M::*property) {
    observe(cx, (*model).*property);
    return Binding<T>([model, property] { return ((*model).*property).get(); },
                      [model, property](T v) { ((*model).*property).set(std::move(v)); });
}

// Follows whether keys are in an observed set (std::set or std::unordered_set) and tells, at
// each change, only the views watching a key that joined or left it.
template <class Set>
class MembershipWatch : public std::enable_shared_from_this<MembershipWatch<Set>> {
public:
    using Key = std::decay_t<decltype(*std::declval<const Set&>().begin())>;

    // Holds the model, so the set stays valid as long as the watch.
    template <class M>
    static std::shared_ptr<MembershipWatch> make(const std::shared_ptr<M>& model, Observable<Set> M::*property) {
        Observable<Set>& set = (*model).*property;
        std::shared_ptr<MembershipWatch> watch(new MembershipWatch(model, set));
        std::weak_ptr<MembershipWatch> weak = watch;
        watch->subscription_ = set.observe([weak](const Set& oldValue, const Set& newValue) {
            if (auto w = weak.lock()) w->changed(oldValue, newValue);
        });
        return watch;
    }

    // Whether `key` is in the set now; the view is evaluated again when that answer changes.
    bool contains(Context& cx, const Key& key) {
        // Kept under this watch's address, so a view watches one key of it at a time.
        cx.keep(this, std::make_shared<Registration>(this->shared_from_this(), watchers_.emplace(key, cx.invalidator())));
        return set_.get().contains(key);
    }

    std::size_t watcherCount() const { return watchers_.size(); }

private:
    using Watchers = std::multimap<Key, std::function<void()>>;
    struct Registration {
        std::weak_ptr<MembershipWatch> watch;
        typename Watchers::iterator at;
        Registration(std::weak_ptr<MembershipWatch> w, typename Watchers::iterator i) : watch(std::move(w)), at(i) {}
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() {
            if (auto w = watch.lock()) w->watchers_.erase(at);
        }
    };

    MembershipWatch(std::shared_ptr<void> model, Observable<Set>& set) : model_(std::move(model)), set_(set) {}

    void changed(const Set& oldValue, const Set& newValue) {
        std::vector<std::function<void()>> toTell;
        auto collect = [&](const Key& key) {
            auto [from, to] = watchers_.equal_range(key);
            for (auto it = from; it != to; ++it) toTell.push_back(it->second);
        };
        for (const Key& key : oldValue)
            if (!newValue.contains(key)) collect(key);
        for (const Key& key : newValue)
            if (!oldValue.contains(key)) collect(key);
        for (auto& invalidate : toTell) invalidate();
    }

    std::shared_ptr<void> model_;
    Observable<Set>& set_;
    Watchers watchers_;
    Subscription subscription_;
};

// The membership watch of `set`, made the first time this view asks and kept with its
// identity; hand it to the rows, which call `contains(cx, key)` in their own bodies.
template <class M, class Set>
std::shared_ptr<MembershipWatch<Set>> observeMembership(Context& cx, const std::shared_ptr<M>& model, Observable<Set> M::*property) {
    // An address inside the set other than its own, which observe() keeps its subscription under.
    const void* key = reinterpret_cast<const char*>(&((*model).*property)) + 1;
    if (auto kept = cx.kept(key)) return std::static_pointer_cast<MembershipWatch<Set>>(kept);
    auto watch = MembershipWatch<Set>::make(model, property);
    cx.keep(key, watch);
    return watch;
}

// For publishers of events without a current value (a store's "changed" subject).
template <class... Args>
void observe(Context& cx, outside::detail::SubjectBase<Args...>& subject) {
    if (cx.isKept(&subject)) return;
    auto invalidate = cx.invalidator();
    cx.keep(&subject, std::make_shared<Subscription>(subject.subscribeToSignal(std::move(invalidate))));
}

}  // namespace outside::ui
