#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"

#include <algorithm>

bool VXAutomaticPasswordChangeManaging::hasFinishedSession(std::optional<TriggerEvent> dueTo) const {
    if (isRunning()) return false;
    const auto entries = allAccountsWithTasks();
    if (entries.empty()) return false;
    if (!std::all_of(entries.begin(), entries.end(), [](const AccountWithTask& e) { return e.task.isStagedOrComplete(); })) return false;
    return !dueTo || triggerEvents().count(*dueTo) != 0;
}

void VXAutomaticPasswordChangeManaging::acknowledgeCompletedSession() {
    if (hasFinishedSession(std::nullopt)) {
        acknowledgeSession(currentSession());
        resetSession();
    } else {
        acknowledgeSession(lastUnacknowledgedSession());
    }
}

bool VXAutomaticPasswordChangeManaging::isProcessing(const VXAccount& account) const {
    const auto running = accountInProcessing();
    if (!running) return false;
    if (running->uniqueID() == account.uniqueID()) return true;
    const auto a = running->savedAccount(), b = account.savedAccount();
    // An account with mock data has no saved account, so two of them count as the same.
    if (!a || !b) return !a && !b;
    return a->uniqueIdentifier() == b->uniqueIdentifier();
}
