#include "Outside/Nimbra/Client/QSDatabaseOperation.h"

#include "Outside/Nimbra/Client/QSDatabase.h"

void QSDatabaseOperation::start() {
    if (started_.exchange(true)) return;
    // Keeps the operation alive while it runs even if its owner lets go of it.
    auto self = shared_from_this();
    if (database_) {
        main(*database_);
    } else {
        failWithoutDatabase();
    }
    finished_ = true;
}
