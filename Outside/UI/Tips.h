// Tips: short hints an app shows once they become eligible. An event records donations (the
// app tells that something happened); a tip is eligible while its rules hold, is shown at
// most its maximum display count, and an invalidated tip is never shown again. A popover is
// where the app shows a tip; closing it is the app's call.
//
// The facility keeps donations, displays and invalidations in memory for the process.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace outside::ui::tips {

class Event {
public:
    explicit Event(std::string id) : id_(std::move(id)) {}
    const std::string& id() const { return id_; }
    // Records one donation.
    void donate() const;
    std::int64_t donationCount() const;

private:
    std::string id_;
};

struct Rule {
    std::function<bool()> isSatisfied;
};

struct MaxDisplayCount {
    std::int64_t count = 1;
};

enum class InvalidationReason { actionPerformed, tipClosed };

// Whether the tip `tipID` may be shown now: every rule holds, it was shown fewer times than
// its maximum and it was not invalidated.
bool isEligible(const std::string& tipID, const std::vector<Rule>& rules, std::optional<MaxDisplayCount> maximum);
void recordDisplay(const std::string& tipID);
void invalidate(const std::string& tipID, InvalidationReason reason);
std::optional<InvalidationReason> invalidationReason(const std::string& tipID);
// Forgets every donation, display and invalidation (for tests).
void resetDatastore();

// The popover a tip is shown in.
class TipPopover {
public:
    explicit TipPopover(std::string tipID) : tipID_(std::move(tipID)) {}
    const std::string& tipID() const { return tipID_; }
    void close() { closed_ = true; }
    bool isClosed() const { return closed_; }

private:
    std::string tipID_;
    bool closed_ = false;
};

}  // namespace outside::ui::tips
