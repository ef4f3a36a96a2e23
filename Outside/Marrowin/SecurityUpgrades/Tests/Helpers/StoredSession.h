// A session with tasks as a store answers it: tests that need one write the session and its
// tasks to an in-memory store and read the session back, as the manager and the views get theirs.
// Tests write and read a store through its own calls (addSession(), allSessions()), waited for.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeRecordCoding.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

namespace security_upgrade_testing {

// The identifier of the test session called `name`: the same UUID for the same name.
// sessionName() gives the name back (the UUID's text for one never named so).
inline std::map<outside::UUID, std::string>& sessionNames() {
    static std::map<outside::UUID, std::string> names;
    return names;
}
inline std::mutex& sessionNamesLock() {
    static std::mutex lock;
    return lock;
}
inline outside::UUID sessionID(std::string_view name) {
    const auto id = sessionIdentifier(name);
    std::lock_guard lock(sessionNamesLock());
    sessionNames().emplace(id, std::string(name));
    return id;
}
inline std::string sessionName(const outside::UUID& id) {
    std::lock_guard lock(sessionNamesLock());
    const auto found = sessionNames().find(id);
    return found == sessionNames().end() ? id.uuidString() : found->second;
}

// The answer of one of the store's calls: under a test scheduler its work is run until the
// answer comes, otherwise this thread waits for it.
template <class Answer>
Answer answerOf(const std::function<void(std::function<void(Answer)>)>& call) {
    if (auto* scheduler = outside::dispatch::TestScheduler::installed()) {
        std::optional<Answer> answer;
        call([&answer](Answer a) { answer.emplace(std::move(a)); });
        scheduler->runUntil([&] { return answer.has_value(); });
        if (!answer) throw std::logic_error("the store did not answer");
        return std::move(*answer);
    }
    std::promise<Answer> answered;
    auto future = answered.get_future();
    call([&answered](Answer a) { answered.set_value(std::move(a)); });
    return future.get();
}

// Stores `session` with the tasks it holds, as addSession() does; throws when it is refused.
inline void addSession(KRTSavedAccountSecurityUpgradeStoring& store, const std::shared_ptr<KRTSavedAccountSecurityUpgradeSession>& session) {
    auto written = answerOf<outside::Result<void>>([&](auto done) { store.addSession(session, std::move(done)); });
    if (!written) throw std::logic_error("a test session was not stored: " + written.error().debugDescription());
}

// Writes the session's own fields, as updateSession() does; throws when it is refused.
inline void updateSession(KRTSavedAccountSecurityUpgradeStoring& store, const std::shared_ptr<KRTSavedAccountSecurityUpgradeSession>& session) {
    auto written = answerOf<outside::Result<void>>([&](auto done) { store.updateSession(session, std::move(done)); });
    if (!written) throw std::logic_error("a test session was not updated: " + written.error().debugDescription());
}

// Every stored session, oldest first, as allSessions() answers them; throws when that fails.
inline std::vector<std::shared_ptr<KRTSavedAccountSecurityUpgradeSession>> allSessions(KRTSavedAccountSecurityUpgradeStoring& store) {
    auto read = answerOf<outside::Result<std::vector<std::shared_ptr<KRTSavedAccountSecurityUpgradeSession>>>>(
        [&](auto done) { store.allSessions(std::move(done)); });
    if (!read) throw std::logic_error("the test sessions could not be read: " + read.error().debugDescription());
    return std::move(*read);
}

// Puts a task's read-only fields in the states the store, its records and the queue that runs
// the change put them in.
struct TaskFields {
    using Task = KRTSavedAccountSecurityUpgradeTask;
    // A queued task with every field empty, for the setters below to fill in.
    static Task blank() { return Task(); }
    static void setSavedAccountUUID(Task& task, std::string uuid) { task.savedAccountUUID_ = std::move(uuid); }
    static void setSessionID(Task& task, outside::UUID id) { task.sessionID_ = id; }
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
    store.addSession(made, [](outside::Result<void>) {});
    for (auto& task : tasks) {
        TaskFields::setSessionID(task, made->id());
        store.addTask(std::move(task), [](outside::Result<void>) {});
    }
    auto read = allSessions(store).front();
    if (read->upgradeTasks().size() != tasks.size()) throw std::logic_error("two tasks of a test session are for one account");
    return read;
}

}  // namespace security_upgrade_testing
