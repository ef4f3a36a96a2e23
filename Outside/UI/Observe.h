// Observing models from a view: `observe(cx, model->property)` reads an observable value
// and re-evaluates the view when it changes. The subscription belongs to the view's identity
// and ends when the view goes away.
//
// Observable view models are written on the main queue (user-interface state lives there);
// the change reaches the view synchronously and is evaluated at the next update.
#pragma once

#include <memory>

#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Context.h"

namespace outside::ui {

template <class T>
T observe(Context& cx, Observable<T>& value) {
    if (!cx.isKept(&value)) {
        auto invalidate = cx.invalidator();
        auto sub = std::make_shared<Subscription>(value.observe([invalidate](const T&, const T&) { invalidate(); }));
        cx.keep(&value, std::move(sub));
    }
    return value.get();
}

// A two-way binding to a model's observable property, observed by the view. The binding
// holds the model, so it stays valid in closures that outlive the evaluation.
template <class M, class T>
Binding<T> binding(Context& cx, const std::shared_ptr<M>& model, Observable<T> M::*property) {
    observe(cx, (*model).*property);
    return Binding<T>([model, property] { return ((*model).*property).get(); },
                      [model, property](T v) { ((*model).*property).set(std::move(v)); });
}

// For publishers of events without a current value (a store's "changed" subject).
template <class... Args>
void observe(Context& cx, outside::detail::SubjectBase<Args...>& subject) {
    if (cx.isKept(&subject)) return;
    auto invalidate = cx.invalidator();
    cx.keep(&subject, std::make_shared<Subscription>(subject.subscribe([invalidate](const Args&...) { invalidate(); })));
}

}  // namespace outside::ui
