// Tells the browser's processes what the sync service did: the name and its details go out
// system-wide, as a notification for every process of the browser (which hears the details
// once it receives notifications of that name), and are posted on this process's default centre
// too. Thread-safe.
#pragma once

#include <string>

#include "Outside/Base/Value.h"

void lumora_postSyncAgentNotification(const std::string& name, outside::Value::Dictionary details);
