/*
 * Derives the finished, acknowledged and processing answers from the adopter's own members, so
 * that adopters share one meaning of each.
 */
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"

#include <algorithm>

bool VXAutomaticPasswordChangeManaging::hasFinishedSession(std::optional<TriggerEvent> dueTo) const {
    if (isRunning()) return false;
    const auto entries = allAccountsWithTasks();
    // `all_of` is true for an empty list, so without this check a manager with no accounts would
    // count as finished.
    if (entries.empty()) return false;
    if (!std::all_of(entries.begin(), entries.end(), [](const AccountWithTask& e) { return e.task.isStagedOrComplete(); })) return false;
    return !dueTo || triggerEvents().count(*dueTo) != 0;
}

void VXAutomaticPasswordChangeManaging::acknowledgeCompletedSession() {
    if (hasFinishedSession(std::nullopt)) {
        // The session is read and acknowledged before the reset, while `currentSession()` is still
        // the finished one.
        acknowledgeSession(currentSession());
        resetSession();
    } else {
        acknowledgeSession(lastUnacknowledgedSession());
    }
}

bool VXAutomaticPasswordChangeManaging::isProcessing(const VXAccount& account) const {
    const auto running = accountInProcessing();
    if (!running) return false;
    // Equal unique IDs settle it; otherwise two distinct account values can still match through
    // their saved identifier.
    if (running->uniqueID() == account.uniqueID()) return true;
    // The same saved-account identifier, or neither has one: an account with mock data has no
    // saved account, and a saved account may have an empty identifier.
    const auto identifier = [](const VXAccount& of) -> std::optional<std::string> {
        const auto saved = of.savedAccount();
        if (!saved || saved->uniqueIdentifier().empty()) return std::nullopt;
        return std::string(saved->uniqueIdentifier());
    };
    return identifier(*running) == identifier(account);
}
