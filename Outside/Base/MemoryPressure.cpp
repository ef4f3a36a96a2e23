/*
 * Reads the kernel's memory pressure figures and posts a notification when the stalled share
 * climbs to a threshold. The shared monitor's timer calls check(), which reads the file, has
 * memoryStallShareFromPressureText() pull out one number and compares it with the threshold. One
 * flag remembers the outcome of the check before, which is how a rise is told from pressure that
 * goes on.
 */
#include "Outside/Base/MemoryPressure.h"

#include <charconv>
#include <chrono>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"

namespace outside {

std::optional<double> memoryStallShareFromPressureText(std::string_view text) {
    constexpr std::string_view line = "some ", field = "avg10=";
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view row = text.substr(start, end - start);
        // When the last row has no line break, start lands past the end of the text and the loop
        // stops.
        start = end + 1;
        if (!row.starts_with(line)) continue;
        std::size_t at = row.find(field);
        if (at == std::string_view::npos) return std::nullopt;
        std::string_view number = row.substr(at + field.size());
        double share = 0;
        // Parsing stops at the first character that is not part of the number: "avg10=12.50
        // avg60=3.10" gives 12.5.
        auto [rest, error] = std::from_chars(number.data(), number.data() + number.size(), share);
        if (error != std::errc() || rest == number.data()) return std::nullopt;
        return share;
    }
    return std::nullopt;
}

MemoryPressureMonitor::MemoryPressureMonitor(std::string path, double thresholdPercent)
    : path_(std::move(path)), thresholdPercent_(thresholdPercent) {}

MemoryPressureMonitor& MemoryPressureMonitor::shared() {
    static MemoryPressureMonitor* monitor = [] {
        // Never deleted, so the raw pointer the timer's block holds stays valid for the life of
        // the process.
        auto* made = new MemoryPressureMonitor();
        made->timer_ = dispatch::Timer::make(dispatch::Queue::makeSerial("outside.MemoryPressureMonitor", dispatch::QoS::Utility),
                                             std::chrono::seconds(5), true, [made] { made->check(); });
        return made;
    }();
    return *monitor;
}

bool MemoryPressureMonitor::check() {
    // A pressure-stall file is a few short lines; anything larger is not one.
    auto contents = readFile(path_, 4096);
    std::optional<double> share;
    if (contents) share = memoryStallShareFromPressureText(std::string_view(reinterpret_cast<const char*>(contents->data()), contents->size()));
    bool rose = false;
    {
        std::lock_guard lock(mutex_);
        // A missing share counts as no pressure. With a threshold of 10, readings of 4, 12, 15, 9
        // and 11 post at 12 and at 11.
        bool pressed = share && *share >= thresholdPercent_;
        rose = pressed && !underPressure_;
        underPressure_ = pressed;
    }
    // Posted after the lock is released, so an observer that calls check() in turn does not meet a
    // held mutex.
    if (rose) NotificationCenter::defaultCenter().post(memoryPressureNotification);
    return rose;
}

}  // namespace outside
