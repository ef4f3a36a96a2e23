// A session with tasks as a store answers it: tests that need one write the session and its
// tasks to an in-memory store and read the session back, as the manager and the views get theirs.
#pragma once

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

namespace security_upgrade_testing {

// `made` (from Session::make, with its own fields set) with `tasks` added in order; each task
// is filed under the session whatever session it names.
inline std::shared_ptr<KRTSavedAccountSecurityUpgradeSession> storedSession(
    const std::shared_ptr<KRTSavedAccountSecurityUpgradeSession>& made, std::vector<KRTSavedAccountSecurityUpgradeTask> tasks) {
    KRTSavedAccountSecurityUpgradeStore store;
    // The store answers on its own queue, but it has stored a write before the call returns.
    store.saveSession(made);
    for (auto& task : tasks) {
        task.sessionID = made->id();
        store.addTask(std::move(task), [](outside::Result<void>) {});
    }
    auto read = store.sessions().front();
    if (read->upgradeTasks().size() != tasks.size()) throw std::logic_error("two tasks of a test session are for one account");
    return read;
}

}  // namespace security_upgrade_testing
