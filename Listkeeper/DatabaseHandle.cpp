/*
 * Keeps one list file on disk and in memory: an update is merged with the mapped rules, written to
 * a temporary file while its digest is taken, renamed over the list file and mapped again. The
 * work sits in a State shared by the handle and the blocks it queues, so a block can finish after
 * the handle is gone. The mapping changes on the serial work queue and under a mutex, which lets
 * other threads take the current one without waiting for queued work. Results of queued work go on
 * to the reply queue.
 */
#include "Listkeeper/DatabaseHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/Logging.h"
#include "Cloakwise/SHA256.h"
#include "Listkeeper/FileOutputStream.h"
#include "Listkeeper/StringConstants.h"
#include "Outside/Crypto/Sha256.h"

namespace Backend {

using outside::log::Priv;
using outside::log::Pub;

namespace {

// Every line of a stored list's rule text, empty lines and lines that begin with "#" included:
// the positions of an update count them all (they are rules the list server sent). An empty
// text holds no line here; it may also be a list of one empty rule, which apply() settles.
std::vector<std::string_view> storedRuleLines(Platform::ByteView data) {
    // The text "a\n\nb" gives "a", "" and "b", and "a\n" gives "a" and "", which undoes the
    // joining done in apply(). The lines are views into `data`, so its mapping must stay held
    // while they are used.
    std::vector<std::string_view> lines;
    if (data.size <= Cloakwise::kListHeaderSize) return lines;
    std::string_view text(reinterpret_cast<const char*>(data.data) + Cloakwise::kListHeaderSize,
                          data.size - Cloakwise::kListHeaderSize);
    // Only an estimate of 16 bytes a line; a wrong one costs time or memory, not correctness.
    lines.reserve(text.size() / 16);
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// The SHA-256 of `rules` joined by "\n", as the list file would hold them.
Platform::Digest ruleTextDigest(const std::vector<std::string_view>& rules) {
    // No rule and one empty rule give the same digest, that of an empty text, because a separator
    // stands only between two rules.
    outside::crypto::Sha256 digest;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (i) digest.update(outside::crypto::ByteView(reinterpret_cast<const std::uint8_t*>("\n"), 1));
        digest.update(outside::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(rules[i].data()), rules[i].size()));
    }
    return digest.finish();
}

}  // namespace

// Except for sharedMemory, the fields are set in create() before the first block is queued and not
// changed afterwards, so they are read without the mutex.
struct DatabaseHandle::State {
    RemoteList list;
    outside::dispatch::QueuePtr workQueue;
    outside::dispatch::QueuePtr replyQueue;
    std::string path;
    std::string temporaryPath;
    mutable std::mutex mutex;
    // The mapping of the installed file, which passed its checksum; changed only on
    // workQueue, under the mutex.
    std::shared_ptr<Platform::SharedMemory> sharedMemory;
    // May be empty, in which case a damaged file is only logged.
    std::function<void()> onDamaged;

    // Ends the process in every build, unlike assert(), since a mapping changed off the queue
    // could interleave with an update being written.
    void assertOnWorkQueue(const char* operation) const {
        if (workQueue->isCurrent()) return;
        std::fprintf(stderr, "Backend::DatabaseHandle::%s must run on its work queue\n", operation);
        std::abort();
    }

    // Returns a reference of the caller's own, so the bytes stay mapped even when an update or a
    // deletion replaces the mapping right after the lock is released.
    std::shared_ptr<Platform::SharedMemory> mapping() const {
        std::lock_guard lock(mutex);
        return sharedMemory;
    }

    // The mapping when its header names this list (a file is never served as another list).
    std::shared_ptr<Platform::SharedMemory> ownMapping() const {
        auto memory = mapping();
        if (!memory) return nullptr;
        auto header = DatabaseHeader::read(memory->view());
        if (header && header->remoteList != static_cast<std::uint8_t>(list)) return nullptr;
        return memory;
    }

    // The header is parsed anew from the mapping on each call, so there is no second copy to keep
    // in step with the file.
    std::optional<DatabaseHeader> header() const {
        auto memory = ownMapping();
        if (!memory) return std::nullopt;
        return DatabaseHeader::read(memory->view());
    }

    // Copies the lines out, so the result does not depend on the mapping. The lines come from
    // enumerateListRules(), not from storedRuleLines(), whose count of lines is meant for the
    // positions of an update.
    std::vector<std::string> rules() const {
        std::vector<std::string> result;
        auto memory = ownMapping();
        if (!memory) return result;
        Cloakwise::enumerateListRules(memory->view(), [&](Platform::ByteView line) {
            result.emplace_back(Platform::toStringView(line));
        });
        return result;
    }

    // Maps the file now at `path` in place of the current mapping. A file that cannot be opened or
    // mapped gives false, leaves the current mapping as it was and does not count as damaged.
    enum class Verify { No, Yes };
    bool mapSharedMemory(Verify verify = Verify::Yes) {
        assertOnWorkQueue("mapSharedMemory");
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
        // O_CLOEXEC keeps the descriptor from programs this process starts.
        outside::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid()) return false;
        auto memory = Platform::SharedMemory::map(std::move(fd));
        if (!memory) return false;
        if (verify == Verify::Yes && !Cloakwise::listChecksumMatches(memory->view())) {
            UQOSLogDatabase().error("The list file '{}' fails its checksum; it is not served", {Priv(path)});
            {
                // An earlier mapping goes too, so after a failed check nothing is served. The lock
                // ends with this block, before the damage is reported.
                std::lock_guard lock(mutex);
                sharedMemory.reset();
            }
            if (onDamaged) replyQueue->async(onDamaged);
            return false;
        }
        std::lock_guard lock(mutex);
        sharedMemory = std::move(memory);
        return true;
    }

    void unmapSharedMemory() {
        assertOnWorkQueue("unmapSharedMemory");
        std::lock_guard lock(mutex);
        sharedMemory.reset();
    }

    // The result tells of the list file alone; a missing temporary file is the usual case and is
    // merely logged. Must run on the work queue, as unmapSharedMemory() checks. Readers that still
    // hold the old mapping can go on using it, because unlinking a file does not end its mappings.
    bool removeFiles() {
        bool removed = ::unlink(path.c_str()) == 0;
        if (!removed) UQOSLogDatabase().info("Unable to delete database: {}", {Pub(errno)});
        if (::unlink(temporaryPath.c_str()) != 0) UQOSLogDatabase().info("Unable to delete temporary database: {}", {Pub(errno)});
        unmapSharedMemory();
        return removed;
    }

    // Overwrites the header at the start of the list file and leaves the rule text behind it
    // alone. That is right only when the new header has the checksum of the stored text, which
    // apply() makes sure of first.
    bool rewriteHeader(const DatabaseHeader& header) {
        Platform::FileOutputStream stream(path);
        auto bytes = header.bytes();
        // "r+" opens the existing file without emptying it; "w+" would drop the rules.
        if (auto error = stream.open("r+")) {
            UQOSLogDatabase().error("Failed to update existing database header (open): {}", {Pub(error.message())});
            return false;
        }
        if (auto error = stream.seek(0)) {
            UQOSLogDatabase().error("Failed to update existing database header (seek): {}", {Pub(error.message())});
            return false;
        }
        if (auto error = stream.writeBytes(bytes.data(), bytes.size())) {
            UQOSLogDatabase().error("Failed to update existing database header (writeBytes): {}", {Pub(error.message())});
            return false;
        }
        // Closing flushes the buffer, so a failed write may show up only here. A set error_code
        // converts to true, hence the negation.
        return !stream.close();
    }

    // Brings the stored list to the update's state. A refusal before the temporary file is opened
    // leaves the installed list untouched; from the checksum comparison on, a failure removes the
    // list file and the mapping as well, so the next update finds no stored list.
    bool apply(DatabaseUpdate& update) {
        if (update.header.remoteList != static_cast<std::uint8_t>(list)) {
            UQOSLogDatabase().error("Failed to apply database update: {}", {Pub(update.description())});
            return false;
        }
        auto current = header();
        // Equal states mean that the list is already the one the update leads to, so its positions
        // must not be applied a second time: removing index 0 again would take out a different
        // rule.
        if (current && current->state == update.header.state) {
            if (current->checksum != update.header.checksum) {
                UQOSLogDatabase().error("Failed to apply database update: states match, but hashes are inconsistent");
                return false;
            }
            UQOSLogDatabase().info("Skipped database update (states match)");
            // What is handed out is a copy of the file: take the new header into a new one.
            if (rewriteHeader(update.header)) mapSharedMemory();
            return true;
        }
        // The stored rules are read where they are mapped; the mapping stays held (and the
        // views valid) until the new file is written.
        auto stored = ownMapping();
        std::vector<std::string_view> rules;
        if (stored) rules = storedRuleLines(stored->view());
        bool applied = update.apply(rules);
        // A stored list with an empty rule text holds no rule or one empty rule; the update
        // tells which: the reading that its positions fit and its checksum confirms.
        if (stored && stored->view().size == Cloakwise::kListHeaderSize &&
            (!applied || ruleTextDigest(rules) != update.header.checksum)) {
            // Example: the update adds "a" to a list with an empty text. Read as no rule, the
            // result is "a"; read as one empty rule, it is "\na", and the checksum picks one. If
            // the update removes index 0, only the second reading has such a position.
            std::vector<std::string_view> soleEmptyRule{std::string_view{}};
            bool fits = update.apply(soleEmptyRule);
            // When only this reading fits, it is taken without comparing digests, as the written
            // text is checked below anyway. When both fit, it has to match the checksum to replace
            // the first.
            if (fits && (!applied || ruleTextDigest(soleEmptyRule) == update.header.checksum)) {
                rules = std::move(soleEmptyRule);
                applied = true;
            } else if (applied) {
                // Applied again from no rule: the second apply re-sorted the views' texts.
                rules.clear();
                applied = update.apply(rules);
            }
        }
        if (!applied) {
            UQOSLogDatabase().error("Failed to apply database update: {}", {Pub(update.description())});
            return false;
        }
        Platform::FileOutputStream stream(temporaryPath);
        if (auto error = stream.open("w+")) {
            UQOSLogDatabase().error("Failed to open database for writing: {}", {Pub(error.message())});
            return false;
        }
        DatabaseHeader written = update.header;
        // The header is a public field of the update, so the reserved bytes are cleared here again
        // before they reach the file.
        written.reserved = {};
        auto headerBytes = written.bytes();
        if (auto error = stream.writeBytes(headerBytes.data(), headerBytes.size())) {
            UQOSLogDatabase().error("Failed to write database header: {}", {Pub(error.message())});
            return false;
        }
        // Rule by rule through the stream's buffer, each failure naming what it was writing.
        outside::crypto::Sha256 digest;
        // The digest is fed the same bytes in the same order as the stream, without the header.
        // The separator goes before every rule but the first, so "a" and "b" become "a\nb" with no
        // line feed at the end; one there would read back as an extra empty rule and shift later
        // positions.
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const std::string_view rule = rules[i];
            if (rule.size() >= 0xFFFFFFFFu) {
                UQOSLogDatabase().error("Failed to write line ({} bytes exceeded size limit)", {Pub(rule.size())});
                return false;
            }
            if (i) {
                static constexpr char kSeparator = '\n';
                if (auto error = stream.writeBytes(&kSeparator, 1)) {
                    UQOSLogDatabase().error("Failed to write line separator: {}", {Pub(error.message())});
                    return false;
                }
                digest.update(outside::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(&kSeparator), 1));
            }
            if (auto error = stream.writeBytes(rule.data(), rule.size())) {
                UQOSLogDatabase().error("Failed to write line ({} bytes): {}", {Pub(rule.size()), Pub(error.message())});
                return false;
            }
            digest.update(outside::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(rule.data()), rule.size()));
        }
        const Platform::Digest computed = digest.finish();
        // Closed before the rename, so that buffered bytes have left the process and a late write
        // error still stops the installation.
        if (auto error = stream.close()) {
            UQOSLogDatabase().error("Failed to close database: {}", {Pub(error.message())});
            return false;
        }
        if (computed != update.header.checksum) {
            UQOSLogDatabase().error("Failed to save database: SHA256 did not match expected result ({} vs. {})",
                                    {Pub(Platform::description(computed)), Pub(Platform::description(update.header.checksum))});
            // Done here rather than queued, so that no read queued meanwhile sees the list.
            removeFiles();
            return false;
        }
        // rename() replaces the old file in one step: whoever opens the path gets the whole old
        // list or the whole new one. Mappings of the old file remain valid.
        if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
            UQOSLogDatabase().error("Failed to rename temporary database to '{}': {}", {Priv(path), Pub(errno)});
            removeFiles();
            return false;
        }
        // The views in `rules` may point into this mapping; they are not used past this point.
        stored.reset();
        // Its checksum is the digest of the very bytes written, taken above.
        if (!mapSharedMemory(Verify::No)) {
            UQOSLogDatabase().error("Failed to map new database '{}' into memory: {}", {Priv(path), Pub(errno)});
            removeFiles();
            return false;
        }
        return true;
    }

    // Runs `work` on workQueue and hands its result to `callback` on replyQueue.
    template <typename Result, typename Work, typename Callback>
    static void queue(const std::shared_ptr<State>& self, Work work, Callback callback) {
        // The block holds the State, not the handle. Without a callback the work still runs and
        // its result is dropped.
        self->workQueue->async([self, work = std::move(work), callback = std::move(callback)]() mutable {
            Result result = work(*self);
            if (!callback) return;
            self->replyQueue->async([callback = std::move(callback), result = std::move(result)]() mutable {
                callback(std::move(result));
            });
        });
    }
};

// Mapping the file is the first block on the new queue, so queued reads and updates find it done.
// Until then dataWithoutPendingUpdates() gives null, even if a good file exists.
std::unique_ptr<DatabaseHandle> DatabaseHandle::create(std::string path, outside::dispatch::QueuePtr replyQueue,
                                                       RemoteList list, std::function<void()> onDamaged) {
    auto state = std::make_shared<State>();
    state->list = list;
    state->onDamaged = std::move(onDamaged);
    state->workQueue = outside::dispatch::Queue::makeSerial(std::string(kDatabaseQueueLabel));
    state->replyQueue = std::move(replyQueue);
    // Built before `path` is moved from on the next line.
    state->temporaryPath = path + std::string(kTemporaryFileSuffix);
    state->path = std::move(path);
    state->workQueue->async([state] { state->mapSharedMemory(); });
    return std::unique_ptr<DatabaseHandle>(new DatabaseHandle(std::move(state)));
}

DatabaseHandle::DatabaseHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
DatabaseHandle::~DatabaseHandle() = default;

RemoteList DatabaseHandle::list() const { return state_->list; }
const std::string& DatabaseHandle::path() const { return state_->path; }
const std::string& DatabaseHandle::temporaryPath() const { return state_->temporaryPath; }

void DatabaseHandle::apply(DatabaseUpdate update, std::function<void(bool)> callback) {
    if (state_->workQueue->isCurrent()) {
        std::fprintf(stderr, "Backend::DatabaseHandle::apply must not run on its own work queue\n");
        std::abort();
    }
    // DatabaseUpdate cannot be copied, and a lambda that held it directly could not be either; the
    // shared pointer keeps the lambda copyable.
    auto shared = std::make_shared<DatabaseUpdate>(std::move(update));
    State::queue<bool>(state_, [shared](State& s) { return s.apply(*shared); }, std::move(callback));
}

// Runs behind the updates queued before it, so it hands out their outcome; null when there is no
// mapping for this list.
void DatabaseHandle::getData(std::function<void(std::shared_ptr<Platform::SharedMemory>&&)> callback) {
    State::queue<std::shared_ptr<Platform::SharedMemory>>(state_, [](State& s) { return s.ownMapping(); },
                                                          std::move(callback));
}

void DatabaseHandle::getHeader(std::function<void(std::optional<DatabaseHeader>&&)> callback) {
    State::queue<std::optional<DatabaseHeader>>(state_, [](State& s) { return s.header(); }, std::move(callback));
}

void DatabaseHandle::loadRules(std::function<void(std::vector<std::string>&&)> callback) {
    State::queue<std::vector<std::string>>(state_, [](State& s) { return s.rules(); }, std::move(callback));
}

void DatabaseHandle::unlink(std::function<void(bool)> callback) {
    State::queue<bool>(state_, [](State& s) { return s.removeFiles(); }, std::move(callback));
}

// Answers at once on the calling thread. With AssertWorkQueue::No it may be called elsewhere, but
// then it does not wait for queued updates.
std::optional<DatabaseHeader> DatabaseHandle::header(AssertWorkQueue assertion) const {
    if (assertion == AssertWorkQueue::Yes) state_->assertOnWorkQueue("header");
    return state_->header();
}

std::vector<std::string> DatabaseHandle::loadRules(AssertWorkQueue assertion) const {
    if (assertion == AssertWorkQueue::Yes) state_->assertOnWorkQueue("loadRules");
    return state_->rules();
}

std::shared_ptr<Platform::SharedMemory> DatabaseHandle::dataWithoutPendingUpdates() const { return state_->mapping(); }

Platform::ByteView DatabaseHandle::mappedArrayView() const {
    // The lock covers only the taking of the view, not its later use.
    std::lock_guard lock(state_->mutex);
    return state_->sharedMemory ? state_->sharedMemory->view() : Platform::ByteView{};
}

}  // namespace Backend
