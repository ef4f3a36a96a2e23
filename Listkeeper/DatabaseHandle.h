// The owner of one list file: writes new versions of it from a DatabaseUpdate (a temporary
// file, checked against the update's SHA-256 checksum, then renamed over the list file), keeps
// the installed file mapped as read-only shared memory, answers reads of its header and rules,
// and deletes it on request.
//
// Queues: all file work runs in order on the handle's own serial queue
// ("com.zantic.Cloakwise.DatabaseUpdates"); every callback runs on the reply queue given to
// create(), never on the handle's queue. apply() must not be called on the handle's queue.
// dataWithoutPendingUpdates() and mappedArrayView() may be called from any thread. Work
// queued on a handle keeps what it needs alive, so the handle may go before its work.
//
// A file whose header names another list than the handle's is not this list's: it reads as
// no header and no data, and an update for another list is refused. A file whose rule text
// fails the header's checksum (or that has no whole header) is damaged: it is never mapped, so
// it reads as no list at all, and `onDamaged` (given to create()) runs on the reply queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Cloakwise/RemoteList.h"
#include "Cloakwise/SharedMemory.h"
#include "Outside/Dispatch/Queue.h"
#include "Listkeeper/DatabaseUpdate.h"

namespace Backend {

class DatabaseHandle {
public:
    enum class AssertWorkQueue : bool { No = false, Yes = true };

    static std::unique_ptr<DatabaseHandle> create(std::string path, outside::dispatch::QueuePtr replyQueue,
                                                  RemoteList list, std::function<void()> onDamaged = nullptr);
    ~DatabaseHandle();
    DatabaseHandle(const DatabaseHandle&) = delete;
    DatabaseHandle& operator=(const DatabaseHandle&) = delete;

    RemoteList list() const;
    const std::string& path() const;
    const std::string& temporaryPath() const;

    void apply(DatabaseUpdate update, std::function<void(bool)> callback);
    void getData(std::function<void(std::shared_ptr<Platform::SharedMemory>&&)> callback);
    void getHeader(std::function<void(std::optional<DatabaseHeader>&&)> callback);
    void loadRules(std::function<void(std::vector<std::string>&&)> callback);
    // True when the list file was deleted (false also when there was none).
    void unlink(std::function<void(bool)> callback);

    std::optional<DatabaseHeader> header(AssertWorkQueue assertion) const;
    std::vector<std::string> loadRules(AssertWorkQueue assertion) const;
    std::shared_ptr<Platform::SharedMemory> dataWithoutPendingUpdates() const;
    // The bytes of the current mapping (empty when there is none), as dataWithoutPendingUpdates()
    // would hand it out. They stay valid only while a reference to that mapping is held.
    Platform::ByteView mappedArrayView() const;

    struct State;

private:
    explicit DatabaseHandle(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace Backend
