/*
 * Binds an operation to this database before queueing it; the queued block holds a reference to
 * the operation until it runs.
 */
#include "Outside/Nimbra/Client/QSDatabase.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"

void QSDatabase::addOperation(std::shared_ptr<QSDatabaseOperation> operation) {
    operation->setDatabase(shared_from_this());
    outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)->async([operation] { operation->start(); });
}
