// Why the automatic password change manager refused or could not go on with a session. The
// errors carry no text of their own; they travel as outside::Error in
// VXAutomaticPasswordChangeManagerErrorDomain with the case's number as code.
#pragma once

#include <cstdint>
#include <string_view>

#include "Outside/Base/Error.h"

inline constexpr std::string_view VXAutomaticPasswordChangeManagerErrorDomain = "VXAutomaticPasswordChangeManagerError";

enum class VXAutomaticPasswordChangeManagerError : std::int64_t {
    // Another device's session is not yet acknowledged.
    remoteSessionIsActive = 0,
    // The active session is being stopped.
    localSessionIsStopping = 1,
    // Nothing was queued.
    noTasksToProcess = 2,
    // Processing was begun in a state that does not allow it.
    invalidProcessingState = 3,
    // A stored session cannot be taken up again.
    couldNotResumePersistedSession = 4,
};

inline outside::Error makeError(VXAutomaticPasswordChangeManagerError error) {
    return outside::Error(std::string(VXAutomaticPasswordChangeManagerErrorDomain), static_cast<std::int64_t>(error));
}
