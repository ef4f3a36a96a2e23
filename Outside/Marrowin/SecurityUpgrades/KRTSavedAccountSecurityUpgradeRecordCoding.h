// The stored form of a session of automatic security upgrades with its tasks: a property-list
// dictionary, kept by the upgrade store as one item of the secure item store per session
// (sealed there like every item). A task whose status this version does not know is written
// back with the keys it was read with, its own fields written afresh.
//
// Plain functions; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

// The session identifier a record gives as `recorded`: its UUID, or for text that is no UUID
// (older records) a UUID derived from that text, the same for the same text.
outside::UUID sessionIdentifier(std::string_view recorded);

outside::Value encodedSession(const KRTSavedAccountSecurityUpgradeSession& session);
// Nothing for a value that is not a session of this form.
std::shared_ptr<KRTSavedAccountSecurityUpgradeSession> decodedSession(const outside::Value& value);
// One task of the record of the session `sessionID`, filed under that session whatever session
// text the task's record carries; nothing for a value that is not a task of this form.
std::optional<KRTSavedAccountSecurityUpgradeTask> decodedTask(const outside::Value& value, const outside::UUID& sessionID);

outside::Value encodedSpentAttempts(const std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts>& spent);
// Entries that do not read are skipped.
std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts> decodedSpentAttempts(const outside::Value& value);
