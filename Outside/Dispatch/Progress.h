// The progress of some work: how many units it has and how many are done, and the fraction
// completed (completed over total, 0 while the total is 0), which observers follow.
//
// Thread-safe; observers run on the thread that changed the counts.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "Outside/Dispatch/Observable.h"

namespace outside {

class Progress {
public:
    explicit Progress(std::int64_t totalUnitCount = 0) : total_(totalUnitCount) { update(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    std::int64_t totalUnitCount() const { return read(total_); }
    void setTotalUnitCount(std::int64_t count) { write(total_, count); }
    std::int64_t completedUnitCount() const { return read(completed_); }
    void setCompletedUnitCount(std::int64_t count) { write(completed_, count); }
    double fractionCompleted() const { return fraction_.get(); }

    // Follows the fraction completed: with `initial`, `observer` hears the current fraction at
    // once; then every change of it, until the subscription ends.
    [[nodiscard]] Subscription observeFractionCompleted(std::function<void(double)> observer, bool initial) {
        if (initial) observer(fractionCompleted());
        return fraction_.observe([observer = std::move(observer)](double, double fraction) { observer(fraction); });
    }

private:
    std::int64_t read(const std::int64_t& count) const {
        std::lock_guard lock(mutex_);
        return count;
    }
    void write(std::int64_t& count, std::int64_t value) {
        {
            std::lock_guard lock(mutex_);
            count = value;
        }
        update();
    }
    void update() {
        double fraction = 0;
        {
            std::lock_guard lock(mutex_);
            if (total_ > 0) fraction = static_cast<double>(completed_) / static_cast<double>(total_);
        }
        fraction_.set(fraction);
    }

    mutable std::mutex mutex_;
    std::int64_t total_ = 0, completed_ = 0;
    Observable<double> fraction_{0};
};

}  // namespace outside
