// Tells the browser's processes what the sync service did: the name goes out system-wide (the
// system-wide centre carries names only), and the name with its details is posted on this
// process's default centre. Thread-safe.
#pragma once

#include <string>

#include "Outside/Base/Value.h"

void lumora_postSyncAgentNotification(const std::string& name, outside::Value::Dictionary details);
