// Asks the authentication agent for the password-sharing groups that include members of the
// user's family. Thread-safe; the completion runs on the agent connection's reply queue.
#pragma once

#include <functional>
#include <optional>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

class XJOngoingSharingGroupManager {
public:
    XJOngoingSharingGroupManager() = delete;

    using Completion = std::function<void(std::optional<outside::Value::Array> groups, std::optional<outside::Error> error)>;
    static void fetchSharingGroupsThatIncludeFamilyMembers(Completion completion);
};
