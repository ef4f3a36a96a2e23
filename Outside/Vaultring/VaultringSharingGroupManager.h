// The credential sharing group service: whether the owner of a messaging handle has a device
// that can join a shared password group.
//
// A profile connected to a directory server (the record server its shared groups live on)
// answers from the directory the app installs at start (setDirectory): the server says whether
// the handle's owner has an account there that an invitation reaches, and a server that cannot
// be reached is an error.
//
// Without a directory server, the service answers from the availability list at
// <dataHome>/lumora/sharing/handle-availability.json, {"<handle>": true | false, ...}, which
// the device registration of group members writes. A handle the list does not name has no
// device known to this device: false. A list that does not parse is an error.
//
// Checks run on the serial queue "com.zantic.outside.Vaultring.sharing-groups", one at a time
// (a directory blocks there, within its own deadline, never on the caller's queue); each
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

    // Whether the handle's owner can join a group, as a directory server knows it; may block
    // (bounded). Called on the service's queue.
    using Directory = std::function<outside::Result<bool>(const std::string& handle)>;

    // The manager of the user's data directory as it is now, with the directory installed.
    static std::shared_ptr<VaultringSharingGroupManager> sharedManager();
    // The directory that the managers sharedManager() makes from now on ask; an empty one leaves
    // them to the availability list again.
    static void setDirectory(Directory directory);

    explicit VaultringSharingGroupManager(std::filesystem::path availabilityFile, Directory directory = {});

    void checkAvailabilityForHandle(std::string handle, std::function<void(outside::Result<bool>)> completion);
    // Records what the registration learnt about a handle in the list (tests and tools).
    outside::Status setAvailability(const std::string& handle, bool available);

private:
    std::filesystem::path file_;
    Directory directory_;
};
