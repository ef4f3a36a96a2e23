// A view's observed model taken from the dependency store by key path rather than handed in
// by its parent: read once, when the view's identity first evaluates (so a proxy bound at that
// moment is honoured), and kept for the identity's life; a later change of the store's member
// leaves it as it was. Observe its properties with observe(cx, model->property).
//
//   auto groups = observedDependency(cx, "groupsStore", VXDependencyKeyPaths::groupsStore);
//
// Main queue, like the views.
#pragma once

#include <memory>

#include "Lockwell/Model/VXDependency.h"
#include "Outside/UI/Context.h"

template <class T>
std::shared_ptr<T> observedDependency(outside::ui::Context& cx, const char* stateKey, const VXDependencyKeyPath<std::shared_ptr<T>>& keyPath) {
    return cx.lazyState<std::shared_ptr<T>>(stateKey, [&keyPath] { return VXDependency<std::shared_ptr<T>>(keyPath).get(); }).get();
}
