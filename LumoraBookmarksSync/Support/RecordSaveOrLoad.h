// Saves a record unless the server already has one by that name, and hands back whichever the
// server keeps: the saved record, or the server's own when the save conflicted. Stores use it
// for records every device would make alike (a zone's "EncryptionInfo"), so that two devices
// making one at once end up with the same.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/QSRecord.h"

namespace lumora_records {

// `schedule` runs the operation it is given (the caller's group, configuration and database).
// `completion` runs on the operation's thread with the record and whether it is the one given
// (saved) or the server's (loaded), or with none and the error.
void saveOrLoadRecord(QSRecord record, const std::function<void(std::shared_ptr<QSDatabaseOperation>)>& schedule,
                      std::function<void(std::optional<QSRecord>, bool saved, std::optional<outside::Error>)> completion);

}  // namespace lumora_records
