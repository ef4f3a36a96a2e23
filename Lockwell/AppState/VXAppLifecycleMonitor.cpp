#include "Lockwell/AppState/VXAppLifecycleMonitor.h"

#include "Outside/Base/NotificationCenter.h"
#include "Outside/UI/ApplicationNotifications.h"

VXAppLifecycleMonitor::VXAppLifecycleMonitor() {
    auto& center = outside::NotificationCenter::defaultCenter();
    becomeActive_ = center.addObserver(outside::ui::ApplicationDidBecomeActiveNotification, nullptr, nullptr,
                                       [this](const outside::Notification&) { applicationDidBecomeActive(); });
    resignActive_ = center.addObserver(outside::ui::ApplicationDidResignActiveNotification, nullptr, nullptr,
                                       [this](const outside::Notification&) { applicationDidResignActive(); });
}

void VXAppLifecycleMonitor::addDidBecomeActiveAction(Action action) {
    didBecomeActiveActions_.push_back(std::move(action));
    if (state_ != State::active) return;
    // Run a copy: the action may add another, and the list may move while it runs.
    Action running = didBecomeActiveActions_.back();
    running();
}

void VXAppLifecycleMonitor::applicationDidBecomeActive() {
    if (state_ == State::active) return;
    state_ = State::active;
    // An action may add another: iterate by index over the list as it was.
    const std::size_t count = didBecomeActiveActions_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Action action = didBecomeActiveActions_[i];
        action();
    }
}

void VXAppLifecycleMonitor::applicationDidResignActive() { state_ = State::inactive; }
