// The base of every database operation: a database, an optional group, a configuration (its
// own, else its group's default one), and start(), which runs the operation to its end on the
// calling thread. Each operation calls its
// completion exactly once. Without a database an operation runs against the private database
// of its configuration's container, and without either it completes with BadDatabase.
//
// An operation is configured before it starts and not touched from outside afterwards. Its
// dependencies are other operations that must have finished before an operation queue starts
// it; start() itself does not wait for them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Outside/Nimbra/QSRecordZone.h"

class QSDatabase;

class QSDatabaseOperation : public std::enable_shared_from_this<QSDatabaseOperation> {
public:
    virtual ~QSDatabaseOperation() = default;

    std::shared_ptr<QSDatabase> database() const { return database_; }
    void setDatabase(std::shared_ptr<QSDatabase> database) { database_ = std::move(database); }
    const std::optional<QSOperationGroup>& group() const { return group_; }
    void setGroup(std::optional<QSOperationGroup> group) { group_ = std::move(group); }
    QSOperationConfiguration configuration() const {
        if (configuration_) return *configuration_;
        return group_ ? group_->defaultConfiguration : QSOperationConfiguration{};
    }
    void setConfiguration(QSOperationConfiguration c) { configuration_ = c; }

    void start();
    bool isFinished() const { return finished_; }

    // Set before the operation is added to a queue; forgotten once the operation has finished,
    // so a chain of operations that each wait for the one before is not kept alive.
    void addDependency(std::shared_ptr<QSDatabaseOperation> operation);
    std::vector<std::shared_ptr<QSDatabaseOperation>> dependencies() const;
    // Runs `observer` once the operation has finished: at once when it already has, else on
    // the thread that finishes it.
    void whenFinished(std::function<void()> observer);

protected:
    virtual void main(QSDatabase& database) = 0;
    virtual void failWithoutDatabase() = 0;

private:
    std::shared_ptr<QSDatabase> database_;
    std::optional<QSOperationGroup> group_;
    std::optional<QSOperationConfiguration> configuration_;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<QSDatabaseOperation>> dependencies_;
    std::vector<std::function<void()>> finishObservers_;
};
