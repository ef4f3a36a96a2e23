// A record as bytes, for a local store that keeps the last version it saw of a cloud record
// (fields, change tag, dates) and builds the next save on top of it.
#pragma once

#include <optional>

#include "Outside/Base/Value.h"
#include "Outside/Nimbra/QSRecord.h"

outside::Data QSArchiveRecord(const QSRecord& record);
// Nothing when the bytes are not an archived record.
std::optional<QSRecord> QSUnarchiveRecord(const outside::Data& data);
