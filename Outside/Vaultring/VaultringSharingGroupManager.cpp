/*
 * Answers availability checks and group requests by running them on one process-wide serial queue
 * and passing the results to completions there. Group requests go to the functions of an installed
 * group service; availability comes from an installed directory or, without one, from a JSON file
 * that setAvailability rewrites. The installed directory and service are process-wide values
 * behind one mutex. sharedManager copies both into a new manager, so they have to be installed
 * before the manager is made. Queued work captures copies of what it needs, not the manager
 * itself.
 */
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

#include <cerrno>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/Queue.h"

namespace {

// 4 << 20 is 4,194,304 bytes. The same limit is given to the file read and to the JSON decoder, so
// a list that passes the first is not refused for its length by the second.
constexpr std::size_t kMaxFileBytes = 4u << 20;

// Created on first use and shared by every manager, so requests made through different managers
// still run one after another.
const outside::dispatch::QueuePtr& sharingQueue() {
    static const auto queue = outside::dispatch::Queue::makeSerial("com.zantic.outside.Vaultring.sharing-groups");
    return queue;
}

// Held by setAvailability from reading the list to writing it back. It belongs to the process and
// not to a manager, because sharedManager makes a new manager on each call and two of them can
// name the same file.
std::mutex& writeMutex() {
    static std::mutex m;
    return m;
}

// Guards both installedDirectory and installedGroupService; code that touches either has to hold
// it.
std::mutex& directoryMutex() {
    static std::mutex m;
    return m;
}

VaultringSharingGroupManager::Directory& installedDirectory() {
    static VaultringSharingGroupManager::Directory directory;
    return directory;
}

VaultringSharingGroupManager::GroupService& installedGroupService() {
    static VaultringSharingGroupManager::GroupService service;
    return service;
}


// Reads and checks the whole list before an entry is used. One value of another type rejects the
// entire file: {"a": true, "b": 1} gives Malformed, and "a" is not answered either. An empty
// object is a valid list.
outside::Result<outside::Value::Dictionary> readList(const std::filesystem::path& file) {
    auto data = outside::readFile(file, kMaxFileBytes);
    if (!data) {
        // A file that does not exist yet counts as an empty list, so a first check answers false
        // and a first setAvailability can create the file. Other read errors are passed on, since
        // treating them as empty would let setAvailability replace entries it could not read.
        if (data.error().is(outside::kPOSIXErrorDomain, ENOENT)) return outside::Value::Dictionary{};
        return data.error();
    }
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                                       outside::DecodeLimits{.maxDepth = 2, .maxInputBytes = kMaxFileBytes});
    if (!value) return value.error();
    const auto* dictionary = value->asDictionary();
    // Starts false when the decoded value is not an object, so that case reaches the same
    // Malformed error as a wrong value type.
    bool wellFormed = dictionary != nullptr;
    if (dictionary) {
        for (const auto& [handle, available] : *dictionary) wellFormed = wellFormed && available.type() == outside::Value::Type::Bool;
    }
    if (!wellFormed) {
        return outside::Error::withDescription(std::string(VaultringSharingGroupManager::kErrorDomain),
                                               static_cast<std::int64_t>(VaultringSharingGroupManager::ErrorCode::Malformed),
                                               "The availability list is not an object of true and false.");
    }
    return *dictionary;
}

}  // namespace

// Each call returns a new manager, not a kept instance. It holds copies of what is installed at
// that moment, so a later setDirectory or setGroupService does not reach managers that already
// exist.
std::shared_ptr<VaultringSharingGroupManager> VaultringSharingGroupManager::sharedManager() {
    Directory directory;
    GroupService groupService;
    {
        // The lock covers just the two copies; the path lookup and the construction happen after
        // it is released.
        std::lock_guard lock(directoryMutex());
        directory = installedDirectory();
        groupService = installedGroupService();
    }
    return std::make_shared<VaultringSharingGroupManager>(outside::xdg::dataHome() / "lumora" / "sharing" / "handle-availability.json",
                                                          std::move(directory), std::move(groupService));
}

outside::Error VaultringSharingGroupManager::noGroupServiceError() {
    return outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::NoGroupService),
                                           "This profile shares no group through a server.");
}

void VaultringSharingGroupManager::setGroupService(GroupService service) {
    std::lock_guard lock(directoryMutex());
    installedGroupService() = std::move(service);
}

void VaultringSharingGroupManager::setDirectory(Directory directory) {
    std::lock_guard lock(directoryMutex());
    installedDirectory() = std::move(directory);
}

VaultringSharingGroupManager::VaultringSharingGroupManager(std::filesystem::path availabilityFile, Directory directory, GroupService groupService)
    : file_(std::move(availabilityFile)), directory_(std::move(directory)), groupService_(std::move(groupService)) {}

namespace {

// A missing fetchGroups is a successful empty list, not NoGroupService, so a caller can list
// groups without first asking whether a service is installed.
outside::Result<std::vector<VaultringSharingGroup>> fetched(const VaultringSharingGroupManager::GroupService& service) {
    return service.fetchGroups ? service.fetchGroups() : outside::Result<std::vector<VaultringSharingGroup>>(std::vector<VaultringSharingGroup>{});
}

}  // namespace

void VaultringSharingGroupManager::fetchGroupsWithRequest(const VaultringSharingGroupFetchRequest&,
                                                          std::function<void(outside::Result<std::vector<VaultringSharingGroup>>)> completion) {
    // The service is copied into the task, so the manager may be destroyed before the task runs.
    sharingQueue()->async([service = groupService_, completion = std::move(completion)] {
        auto groups = fetched(service);
        if (completion) completion(std::move(groups));
    });
}

outside::Result<std::vector<VaultringSharingGroup>> VaultringSharingGroupManager::fetchGroupsAndWaitWithRequest(const VaultringSharingGroupFetchRequest&) {
    // Capturing this is enough here because the caller waits for the task, so the manager outlives
    // it. A call from the queue itself would wait for a task that cannot start until the caller
    // returns.
    return sharingQueue()->syncResult([this] { return fetched(groupService_); });
}

namespace {

// Runs a request that answers a group on the service's queue: `call` with `argument` when the
// group service has it, else NoGroupService.
template <typename Argument>
void requestGroup(std::function<outside::Result<VaultringSharingGroup>(const Argument&)> call, Argument argument,
                  std::function<void(outside::Result<VaultringSharingGroup>)> completion) {
    // NoGroupService is also decided inside the task, so a caller gets its completion on the queue
    // and in order with earlier requests, whether or not a service is installed. An empty
    // completion drops the answer but the request is still carried out.
    sharingQueue()->async([call = std::move(call), argument = std::move(argument), completion = std::move(completion)] {
        auto answered = call ? call(argument) : outside::Result<VaultringSharingGroup>(VaultringSharingGroupManager::noGroupServiceError());
        if (completion) completion(std::move(answered));
    });
}

}  // namespace

void VaultringSharingGroupManager::createGroupWithRequest(VaultringSharingGroupCreateRequest request,
                                                          std::function<void(outside::Result<VaultringSharingGroup>)> completion) {
    // The service function is copied out of the manager, while the group is moved out of the
    // request, which this method owns by value.
    requestGroup(groupService_.createGroup, std::move(request.newGroup), std::move(completion));
}

void VaultringSharingGroupManager::updateGroupWithRequest(VaultringSharingGroupUpdateRequest request,
                                                          std::function<void(outside::Result<VaultringSharingGroup>)> completion) {
    requestGroup(groupService_.updateGroup, std::move(request.updatedGroup), std::move(completion));
}

void VaultringSharingGroupManager::acceptInviteForGroupID(std::string groupID, std::function<void(outside::Result<VaultringSharingGroup>)> completion) {
    requestGroup(groupService_.acceptInvite, std::move(groupID), std::move(completion));
}

void VaultringSharingGroupManager::declineInviteForGroupID(std::string groupID, std::function<void(outside::Result<VaultringSharingGroup>)> completion) {
    requestGroup(groupService_.declineInvite, std::move(groupID), std::move(completion));
}

void VaultringSharingGroupManager::leaveGroupWithRequest(VaultringSharingGroupLeaveRequest request, std::function<void(outside::Status)> completion) {
    // Follows the pattern of requestGroup, written out because the answer is a Status and carries
    // no group.
    sharingQueue()->async([leave = groupService_.leaveGroup, id = std::move(request.groupID), completion = std::move(completion)] {
        auto left = leave ? leave(id) : outside::Status(noGroupServiceError());
        if (completion) completion(std::move(left));
    });
}

void VaultringSharingGroupManager::deleteGroupWithRequest(VaultringSharingGroupDeleteRequest request, std::function<void(outside::Status)> completion) {
    sharingQueue()->async([remove = groupService_.deleteGroup, id = std::move(request.groupID), completion = std::move(completion)] {
        auto deleted = remove ? remove(id) : outside::Status(noGroupServiceError());
        if (completion) completion(std::move(deleted));
    });
}

// Uses one source per check. With a directory installed the list file is not read, even when the
// directory answers with an error.
void VaultringSharingGroupManager::checkAvailabilityForHandle(std::string handle,
                                                              std::function<void(bool available, std::optional<outside::Error> error)> completion) {
    sharingQueue()->async([file = file_, directory = directory_, handle = std::move(handle), completion = std::move(completion)] {
        if (directory) {
            auto answer = directory(handle);
            // Passes both parts on unchanged, since an answer may be available and carry an error
            // at once.
            if (completion) completion(answer.available, std::move(answer.error));
            return;
        }
        auto list = readList(file);
        if (!completion) return;
        if (!list) return completion(false, list.error());
        auto it = list->find(handle);
        // A handle missing from the list gives false with no error, the same answer as a stored
        // false. A list that could not be read gives false with the error, so callers need the
        // error to tell the cases apart.
        completion(it != list->end() && it->second.asBool().value_or(false), std::nullopt);
    });
}

// Runs on the calling thread, not on the queue. It reads the list, changes one entry and writes
// the whole list back under the write mutex; without the mutex two callers could start from the
// same list and the later write would lose the earlier entry.
outside::Status VaultringSharingGroupManager::setAvailability(const std::string& handle, bool available) {
    std::lock_guard lock(writeMutex());
    auto list = readList(file_);
    // A list that cannot be read or is malformed stops the update, so the existing file is left as
    // it is.
    if (!list) return list.error();
    (*list)[handle] = outside::Value(available);
    auto text = outside::json::encode(outside::Value(std::move(*list)), true);
    if (!text) return text.error();
    // The parent directory may not exist before the first write, so it is made before the file.
    if (auto made = outside::createDirectories(file_.parent_path()); !made) return made;
    return outside::writeFileAtomically(file_, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}
