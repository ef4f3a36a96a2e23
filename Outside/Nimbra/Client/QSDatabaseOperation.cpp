/*
 * Runs an operation once, from settling its database to telling those who wait for its end. The
 * work is a synchronous call into the subclass, so finishing follows as soon as that call returns.
 * The mutex guards the dependencies and observers, while the database is used without it.
 */
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"

#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabase.h"

void QSDatabaseOperation::start() {
    if (started_.exchange(true)) return;
    // Keeps the operation alive while it runs even if its owner lets go of it.
    auto self = shared_from_this();
    if (!database_) {
        if (auto container = configuration().container) database_ = container->privateCloudDatabase();
    }
    if (database_) {
        main(*database_);
    } else {
        failWithoutDatabase();
    }
    std::vector<std::function<void()>> observers;
    {
        // Setting the flag and taking the observers under one lock means whenFinished either
        // queues in time or sees the flag, so no observer is lost.
        std::lock_guard lock(mutex_);
        finished_ = true;
        observers.swap(finishObservers_);
        dependencies_.clear();
    }
    // Run outside the lock, so an observer may call whenFinished or dependencies on this operation
    // without deadlocking.
    for (auto& observer : observers) observer();
}

void QSDatabaseOperation::addDependency(std::shared_ptr<QSDatabaseOperation> operation) {
    if (!operation || operation.get() == this) return;
    std::lock_guard lock(mutex_);
    dependencies_.push_back(std::move(operation));
}

std::vector<std::shared_ptr<QSDatabaseOperation>> QSDatabaseOperation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

void QSDatabaseOperation::whenFinished(std::function<void()> observer) {
    {
        std::lock_guard lock(mutex_);
        if (!finished_) {
            finishObservers_.push_back(std::move(observer));
            return;
        }
    }
    observer();
}
