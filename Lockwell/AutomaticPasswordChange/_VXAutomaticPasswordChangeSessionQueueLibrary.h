// The session queue's members for this library only: the manager, which restores and follows
// its sessions, and the library's tests reach them here. The header is private to the library.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeSessionQueue.h"

// Forwards each call to the member of the same name on the queue passed in; the functions are
// static and the struct holds no state, so there is nothing to construct. Functions returning
// plain `auto` hand back a value of their own, never a reference into the queue, because `auto`
// drops references. Account lists, the optional account, callbacks and the task for `updatedTask`
// are taken by value and moved on, so a caller passing a named object keeps it unchanged at the
// price of one copy. Those taking a `const Queue&` also work on a queue the caller may only read.
struct VXAutomaticPasswordChangeSessionQueueLibrary {
    using Queue = VXAutomaticPasswordChangeSessionQueue;

    static auto observedAccountsToProcessQueue(Queue& queue) { return queue.observedAccountsToProcessQueue(); }
    static auto observedAccountsToTasksDictionary(Queue& queue) { return queue.observedAccountsToTasksDictionary(); }
    static auto observedAccountInfoSnapshotsByUniqueID(Queue& queue) { return queue.observedAccountInfoSnapshotsByUniqueID(); }
    static auto observedIsSessionPersisted(Queue& queue) { return queue.observedIsSessionPersisted(); }
    static bool isSessionPersisted(const Queue& queue) { return queue.isSessionPersisted(); }
    static Queue::AccountIDs accountsToProcessQueue(const Queue& queue) { return queue.accountsToProcessQueue(); }
    static void setAccountsToProcessQueue(Queue& queue, Queue::AccountIDs accountIDs) { queue.setAccountsToProcessQueue(std::move(accountIDs)); }
    static void setCurrentProcessingAccount(Queue& queue, std::optional<VXAccount> account) { queue.setCurrentProcessingAccount(std::move(account)); }
    static void updateEntry(Queue& queue, const Queue::Task& task, const VXAccount& account) { queue.updateEntry(task, account); }
    static void persistSession(Queue& queue, std::function<void()> done) { queue.persistSession(std::move(done)); }
    static void restorePersistedTasks(Queue& queue) { queue.restorePersistedTasks(); }
    static void removeTasksOfMissingAccounts(Queue& queue) { queue.removeTasksOfMissingAccounts(); }
    static auto updatedTask(const Queue& queue, Queue::Task task, const KRTAutomaticPasswordChangeResult& result) {
        return queue.updatedTask(std::move(task), result);
    }
};
