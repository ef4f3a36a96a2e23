// Per-field generations stored on a cloud record: a generation group "<key>" is kept as the
// plain fields "<key>_generation" (a number) and "<key>_deviceIdentifier" (text). A record
// without them, or with unreadable ones, has the empty generation, which loses every merge.
// Setting no generation removes both fields.
#pragma once

#include <optional>
#include <string>

#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"

KRTCRDTGeneration lumora_generationForKey(const QSRecord& record, const std::string& key);
void lumora_setGeneration(QSRecord& record, const std::optional<KRTCRDTGeneration>& generation, const std::string& key);
