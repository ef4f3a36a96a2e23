// Tells the process when the system runs short of memory, so that caches of what can be made
// again drop their contents. The source is the kernel's pressure-stall figures for memory
// (`/proc/pressure/memory`): the line "some avg10=…" gives the share of the last ten seconds,
// in percent, in which some task waited for memory. When that share rises to the threshold
// from below, `memoryPressureNotification` is posted on the default notification centre
// (once per rise: sustained pressure posts again only after the share fell below it). A
// kernel without the figures (file missing or unreadable) never posts.
//
// Thread-safe: `check()` may be called from any thread; the shared monitor polls on its own
// serial queue.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"

namespace outside {

inline constexpr char memoryPressureNotification[] = "outside.MemoryPressure";

// The "some avg10" share in percent from the text of a pressure-stall file, or none.
std::optional<double> memoryStallShareFromPressureText(std::string_view text);

class MemoryPressureMonitor {
public:
    static constexpr double defaultThresholdPercent = 10.0;

    explicit MemoryPressureMonitor(std::string path = "/proc/pressure/memory", double thresholdPercent = defaultThresholdPercent);

    // The process's monitor, polling every five seconds once first asked for.
    static MemoryPressureMonitor& shared();

    // Reads the figures once and posts the notification when the share rose to the threshold;
    // answers whether it posted.
    bool check();

private:
    const std::string path_;
    const double thresholdPercent_;
    std::mutex mutex_;
    bool underPressure_ = false;  // guarded by mutex_
    std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace outside
