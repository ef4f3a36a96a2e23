#include "Outside/Marrowin/Support/KRTCoalescedAsynchronousWriter.h"

#include "Outside/Base/FileSystem.h"
#include "Outside/Log/Log.h"

namespace {

const outside::log::Handle& coalescedWriterLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "CoalescedWriter");
    return handle;
}

// Domain and code only: an error's description may quote the path, which names the user.
std::string privacyPreserving(const outside::Error& error) {
    return error.domain + " " + std::to_string(error.code);
}

}  // namespace

KRTCoalescedAsynchronousWriter::KRTCoalescedAsynchronousWriter(std::string name, std::filesystem::path fileURL,
                                                               outside::dispatch::QueuePtr dataSourceQueue,
                                                               DataSource dataSource)
    : name_(std::move(name)),
      fileURL_(std::move(fileURL)),
      dataSourceQueue_(std::move(dataSourceQueue)),
      dataSource_(std::move(dataSource)),
      writeQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Marrowin.CoalescedWriter." + name_,
                                                       outside::dispatch::QoS::Utility)) {}

void KRTCoalescedAsynchronousWriter::scheduleWrite() {
    {
        std::lock_guard lock(mutex_);
        if (pending_) return;
        pending_ = true;
    }
    writeQueue_->async([self = shared_from_this()] { self->writeIfPending(); });
}

void KRTCoalescedAsynchronousWriter::completePendingWriteSynchronously() {
    {
        std::lock_guard lock(mutex_);
        // A write the write queue took but has not finished counts as pending too: it may be
        // waiting for the data-source queue this call holds, and the process may end on return.
        if (!pending_ && writesUnderWay_ == 0) return;
        pending_ = false;
    }
    writeSnapshot();
}

void KRTCoalescedAsynchronousWriter::writeIfPending() {
    {
        std::lock_guard lock(mutex_);
        if (!pending_) return;
        pending_ = false;
        ++writesUnderWay_;
    }
    writeSnapshot();
    std::lock_guard lock(mutex_);
    --writesUnderWay_;
}

void KRTCoalescedAsynchronousWriter::writeSnapshot() {
    // The snapshot is taken on the data-source queue, never while holding the lock: the data
    // source's queue may itself be waiting in completePendingWriteSynchronously().
    std::optional<outside::Data> bytes;
    std::uint64_t snapshot = 0;
    auto take = [&] {
        bytes = dataSource_();
        std::lock_guard lock(mutex_);
        snapshot = ++snapshotsTaken_;
    };
    if (dataSourceQueue_->isCurrent()) {
        take();
    } else {
        dataSourceQueue_->sync(take);
    }
    if (!bytes) return;
    std::lock_guard lock(mutex_);
    if (snapshot < lastSnapshotWritten_) return;
    lastSnapshotWritten_ = snapshot;
    if (auto status = outside::createDirectories(fileURL_.parent_path()); !status) {
        coalescedWriterLog().error("{}: could not create the folder of its file: {}",
                                   {outside::log::Pub(name_), outside::log::Pub(privacyPreserving(status.error()))});
        return;
    }
    if (auto status = outside::writeFileAtomically(fileURL_, *bytes); !status)
        coalescedWriterLog().error("{}: could not write its file: {}",
                                   {outside::log::Pub(name_), outside::log::Pub(privacyPreserving(status.error()))});
}
