/*
 * Keeps a process-wide list of weak references to observers and passes a container's reports to
 * the observers made for it. make() is what lists an observer, and the list never keeps one alive.
 * A report gathers strong references under the lock, then copies each observer's handler under the
 * lock and calls it after letting go. One mutex guards both the list and the handlers of all
 * observers.
 */
#include "Outside/Nimbra/Client/QSSharingInterfaceObserver.h"

#include <mutex>
#include <vector>

namespace {

// Every observer made, until it goes; the handlers are read under the same lock.
std::mutex observersMutex;
// Call with observersMutex held, since the reference returned is used unguarded.
std::vector<std::weak_ptr<QSSharingInterfaceObserver>>& observers() {
    static std::vector<std::weak_ptr<QSSharingInterfaceObserver>> made;
    return made;
}

}  // namespace

std::shared_ptr<QSSharingInterfaceObserver> QSSharingInterfaceObserver::make(const std::shared_ptr<QSContainer>& container) {
    std::shared_ptr<QSSharingInterfaceObserver> observer(new QSSharingInterfaceObserver(container));
    std::lock_guard lock(observersMutex);
    auto& all = observers();
    // Entries of observers that are gone are dropped only here; a report merely skips them.
    std::erase_if(all, [](const auto& weak) { return weak.expired(); });
    all.push_back(observer);
    return observer;
}

void QSSharingInterfaceObserver::setShareStoppedHandler(ShareStoppedHandler handler) {
    std::lock_guard lock(observersMutex);
    shareStopped_ = std::move(handler);
}

void QSSharingInterfaceObserver::setShareSavedHandler(ShareSavedHandler handler) {
    std::lock_guard lock(observersMutex);
    shareSaved_ = std::move(handler);
}

template <typename Tell>
void QSSharingInterfaceObserver::tellObserversOf(const QSContainer& container, Tell tell) {
    // Strong references keep each observer alive until its handler has returned, even if its owner
    // lets go meanwhile.
    std::vector<std::shared_ptr<QSSharingInterfaceObserver>> listening;
    {
        std::lock_guard lock(observersMutex);
        for (const auto& weak : observers()) {
            auto observer = weak.lock();
            // Matched by the container's address; an observer whose container is gone locks to
            // null and matches nothing.
            if (observer && observer->container_.lock().get() == &container) listening.push_back(std::move(observer));
        }
    }
    for (const auto& observer : listening) tell(*observer);
}

void QSSharingInterfaceObserver::reportShareSaved(const QSContainer& container, const QSRecordID& recordID, const std::optional<QSRecord>& share,
                                                  const std::optional<outside::Error>& error) {
    tellObserversOf(container, [&](QSSharingInterfaceObserver& observer) {
        ShareSavedHandler handler;
        {
            std::lock_guard lock(observersMutex);
            // A copy, so that the handler runs unlocked and may itself set handlers or make
            // observers: the mutex is not recursive.
            handler = observer.shareSaved_;
        }
        if (handler) handler(recordID, share, error);
    });
}

void QSSharingInterfaceObserver::reportShareStopped(const QSContainer& container, const QSRecordID& recordID, const std::optional<outside::Error>& error) {
    tellObserversOf(container, [&](QSSharingInterfaceObserver& observer) {
        ShareStoppedHandler handler;
        {
            std::lock_guard lock(observersMutex);
            handler = observer.shareStopped_;
        }
        if (handler) handler(recordID, error);
    });
}
