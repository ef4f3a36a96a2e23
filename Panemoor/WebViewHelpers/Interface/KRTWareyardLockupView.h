// A Wareyard store lockup (the store component's view of one store item) placed among the
// declarative views: the store results list shows one per store extension found. The wrapper
// shows the very lockup view it was given, never a copy, and two wrappers of one lockup view are
// the same item of a list.
// A view value; main queue.
#pragma once

#include <cstdint>
#include <memory>

#include "Outside/UI/UI.h"
#include "Outside/UI/View.h"

// The store component's lockup view of one item, a toolkit view; the lockup view generator
// makes them.
class KRTWareyardStoreLockupView : public outside::ui::View {
public:
    outside::ui::Element content() const override = 0;
};

struct KRTWareyardLockupView {
    std::shared_ptr<KRTWareyardStoreLockupView> lockupView;

    explicit KRTWareyardLockupView(std::shared_ptr<KRTWareyardStoreLockupView> view) : lockupView(std::move(view)) {}
    // The lockup view's identity.
    std::uintptr_t id() const { return reinterpret_cast<std::uintptr_t>(lockupView.get()); }

    // Represents the lockup view itself (no new view is made); nothing to update.
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const KRTWareyardLockupView& other) const { return lockupView == other.lockupView; }
};
