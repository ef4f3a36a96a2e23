// A session with tasks as a store answers it: tests that need one write the session and its
// tasks to an in-memory store and read the session back, as the manager and the views get theirs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

namespace security_upgrade_testing {

// Puts a task's read-only fields in the states the store, its records and the queue that runs
// the change put them in.
struct TaskFields {
    using Task = KRTSavedAccountSecurityUpgradeTask;
    static void setSavedAccountUUID(Task& task, std::string uuid) { task.savedAccountUUID_ = std::move(uuid); }
    static void setSessionID(Task& task, std::string id) { task.sessionID_ = std::move(id); }
    static void setProcessingDeviceID(Task& task, std::optional<std::string> device) { task.processingDeviceID_ = std::move(device); }
    static void setGeneratedPassword(Task& task, KRTGeneratedPasswordPtr password) { task.generatedPassword_ = std::move(password); }
    static void setTriggerEvent(Task& task, std::optional<Task::TriggerEvent> event) { task.triggerEvent_ = event; }
    static void setIssueTypes(Task& task, KRTPasswordWarningIssueTypes issues) { task.issueTypes_ = issues; }
    static void setCompletionDate(Task& task, outside::Date date) { task.completionDate_ = date; }
    static void setWellKnownChangePasswordURL(Task& task, std::optional<std::string> url) { task.wellKnownChangePasswordURL_ = std::move(url); }
    static void setProtectionSpace(Task& task, outside::marrowin::ProtectionSpace space) { task.protectionSpace_ = std::move(space); }
    static void setIsDebugAccountForAutomaticPasswordChange(Task& task, bool debug) { task.isDebugAccountForAutomaticPasswordChange_ = debug; }
};

// `made` (from Session::make, with its own fields set) with `tasks` added in order; each task
// is filed under the session whatever session it names.
inline std::shared_ptr<KRTSavedAccountSecurityUpgradeSession> storedSession(
    const std::shared_ptr<KRTSavedAccountSecurityUpgradeSession>& made, std::vector<KRTSavedAccountSecurityUpgradeTask> tasks) {
    KRTSavedAccountSecurityUpgradeStore store;
    // The store answers on its own queue, but it has stored a write before the call returns.
    store.saveSession(made);
    for (auto& task : tasks) {
        TaskFields::setSessionID(task, made->id());
        store.addTask(std::move(task), [](outside::Result<void>) {});
    }
    auto read = store.sessions().front();
    if (read->upgradeTasks().size() != tasks.size()) throw std::logic_error("two tasks of a test session are for one account");
    return read;
}

}  // namespace security_upgrade_testing
