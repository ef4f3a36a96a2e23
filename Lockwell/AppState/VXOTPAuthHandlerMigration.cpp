/*
 * Keeps one replaceable shared instance behind a lock and queues the handler move on the main
 * queue, reopening the link from the move's completion.
 */
#include "Lockwell/AppState/VXOTPAuthHandlerMigration.h"

#include "Lockwell/AppState/VXOTPAuthHandlerManager.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

#include <mutex>

namespace {
std::mutex sharedLock;
// Callers must hold sharedLock; the reference gives direct access to the shared pointer.
std::shared_ptr<VXOTPAuthHandlerMigration>& current() {
    static std::shared_ptr<VXOTPAuthHandlerMigration> migration;
    return migration;
}
}  // namespace

// Created on first use, and again after setShared(nullptr). The pointer is returned by value, so a
// caller's instance outlives a replacement.
std::shared_ptr<VXOTPAuthHandlerMigration> VXOTPAuthHandlerMigration::shared() {
    std::lock_guard lock(sharedLock);
    if (!current()) current() = std::make_shared<VXOTPAuthHandlerMigration>();
    return current();
}

void VXOTPAuthHandlerMigration::setShared(std::shared_ptr<VXOTPAuthHandlerMigration> migration) {
    std::lock_guard lock(sharedLock);
    current() = std::move(migration);
}

bool VXOTPAuthHandlerMigration::migrateDefaultOTPAuthHandlerWithURL(const std::string& url) {
    if (!KRTFeatureAvailability::isTallykeepAppInstalled()) return false;
    // The link is captured by value because the block outlives this call. The local manager may go
    // out of scope: the move holds its own reference. If the app has disappeared by then, the link
    // is opened without a move.
    outside::dispatch::Queue::main()->async([url] {
        auto manager = VXOTPAuthHandlerManager::make();
        manager->migrateDefaultHandlerIfNeeded([url] { outside::desktop::Workspace::shared()->openURL(url); });
    });
    return true;
}
