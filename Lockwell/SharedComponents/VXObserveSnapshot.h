// Observing a long published list from a view without copying it: like observe(cx, value),
// the view is evaluated again when the value changes, but it reads the stored value itself
// (a read-only snapshot that stays as it was while later values are set).
//
// Call it on the main queue, from a body.
#pragma once

#include <memory>

#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Context.h"

template <class T>
std::shared_ptr<const T> observeSnapshot(outside::ui::Context& cx, outside::Observable<T>& value) {
    // Kept under the observable's address, as observe() keeps its own: one subscription either way.
    if (!cx.isKept(&value)) {
        auto invalidate = cx.invalidator();
        cx.keep(&value, std::make_shared<outside::Subscription>(value.observe([invalidate](const T&, const T&) { invalidate(); })));
    }
    return value.snapshot();
}
