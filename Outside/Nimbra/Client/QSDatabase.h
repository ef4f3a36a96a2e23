// One database of a container (private or shared). Operations added to it run on a utility
// queue; their callbacks arrive on that queue's threads.
//
// Thread-safe.
#pragma once

#include <memory>

#include "Outside/Nimbra/QSRecordZone.h"

class QSContainer;
class QSDatabaseOperation;

class QSDatabase : public std::enable_shared_from_this<QSDatabase> {
public:
    QSDatabase(std::weak_ptr<QSContainer> container, QSDatabaseScope scope) : container_(std::move(container)), scope_(scope) {}

    std::shared_ptr<QSContainer> container() const { return container_.lock(); }
    QSDatabaseScope databaseScope() const { return scope_; }

    // Sets the operation's database to this one and starts it on a utility queue.
    void addOperation(std::shared_ptr<QSDatabaseOperation> operation);

private:
    std::weak_ptr<QSContainer> container_;
    QSDatabaseScope scope_;
};
