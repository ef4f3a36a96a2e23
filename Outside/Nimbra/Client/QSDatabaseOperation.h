// The base of every database operation: a database, an optional group, a configuration (its
// own, else its group's default one), and start(), which runs the operation to its end on the
// calling thread. Each operation calls its
// completion exactly once. Without a database an operation completes with BadDatabase.
//
// An operation is configured before it starts and not touched from outside afterwards.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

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

protected:
    virtual void main(QSDatabase& database) = 0;
    virtual void failWithoutDatabase() = 0;

private:
    std::shared_ptr<QSDatabase> database_;
    std::optional<QSOperationGroup> group_;
    std::optional<QSOperationConfiguration> configuration_;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
};
