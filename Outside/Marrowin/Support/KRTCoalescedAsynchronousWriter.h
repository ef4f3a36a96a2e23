// Writes one file from a data source, later and at most once for any number of requests made
// before the write starts. The data source runs on the queue its owner gives (where the state
// it serialises lives) and answers the bytes to write, or nothing to skip the write. Every
// write replaces the file atomically, so a reader or a crash sees the old or the new content.
//
// Thread-safe. Create with std::make_shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"

class KRTCoalescedAsynchronousWriter : public std::enable_shared_from_this<KRTCoalescedAsynchronousWriter> {
public:
    using DataSource = std::function<std::optional<outside::Data>()>;

    KRTCoalescedAsynchronousWriter(std::string name, std::filesystem::path fileURL,
                                   outside::dispatch::QueuePtr dataSourceQueue, DataSource dataSource);

    // Asks for a write; requests made before it runs share it.
    void scheduleWrite();
    // Performs a pending write, if any, before returning, also one the write queue has taken and
    // not finished (a fresh snapshot, written here). May be called on the data-source queue.
    void completePendingWriteSynchronously();

    const std::string& name() const { return name_; }

private:
    void writeIfPending();
    // Takes a snapshot on the data-source queue and writes it, unless a newer one was written.
    void writeSnapshot();

    const std::string name_;
    const std::filesystem::path fileURL_;
    const outside::dispatch::QueuePtr dataSourceQueue_;
    const DataSource dataSource_;
    const outside::dispatch::QueuePtr writeQueue_;
    std::mutex mutex_;
    // Guarded by mutex_. A write is pending from scheduleWrite() until one takes it.
    bool pending_ = false;
    // Guarded by mutex_. Writes the write queue took and has not finished.
    int writesUnderWay_ = 0;
    // Guarded by mutex_. Snapshots are numbered when taken; an older snapshot never replaces a
    // newer one that another path wrote first.
    std::uint64_t snapshotsTaken_ = 0;
    std::uint64_t lastSnapshotWritten_ = 0;
};
