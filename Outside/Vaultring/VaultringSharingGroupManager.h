// The credential sharing group service: whether the owner of a messaging handle has a device
// that can join a shared password group.
//
// Without a directory server, the service answers from the availability list at
// <dataHome>/lumora/sharing/handle-availability.json, {"<handle>": true | false, ...}, which
// the device registration of group members writes. A handle the list does not name has no
// device known to this device: false. A list that does not parse is an error.
//
// Checks run on the serial queue "com.zantic.outside.Vaultring.sharing-groups"; each
// completion is called there, exactly once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Outside/Base/Result.h"

class VaultringSharingGroupManager {
public:
    static inline constexpr std::string_view kErrorDomain = "com.zantic.outside.Vaultring.SharingGroups";
    enum class ErrorCode : std::int64_t { Malformed = 1 };

    // The manager of the user's data directory as it is now.
    static std::shared_ptr<VaultringSharingGroupManager> sharedManager();
    explicit VaultringSharingGroupManager(std::filesystem::path availabilityFile);

    void checkAvailabilityForHandle(std::string handle, std::function<void(outside::Result<bool>)> completion);
    // Records what the registration learnt about a handle (tests and tools).
    outside::Status setAvailability(const std::string& handle, bool available);

private:
    std::filesystem::path file_;
};
