#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/WebEngine/WebExtension.h"

using outside::Value;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaximumIndexBytes = 16u << 20;
constexpr std::int64_t kIndexVersion = 1;

fs::path normalFolder(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

bool isInside(const fs::path& folder, const fs::path& directory) {
    auto rel = normalFolder(folder).lexically_relative(normalFolder(directory));
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}

// One component of a path, neither "." nor "..".
bool isPlainName(std::string_view name) { return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos; }

// The store's own absolute path, normal and ending in a slash (as the controller keeps it),
// and the name of a folder directly in it: the folder's path, normal, made without splitting
// the paths.
bool isStoreFolder(const fs::path& directory, std::string_view name) {
    return isPlainName(name) && !directory.native().empty() && directory.native().front() == '/' && directory.native().back() == '/';
}

// The name of the folder directly in the store that `folder` is, as a folder is kept (the
// store's path, the name, a slash); nothing for any other path.
std::optional<std::string_view> storeFolderName(const fs::path& folder, const fs::path& directory) {
    std::string_view path = folder.native();
    if (!path.starts_with(directory.native()) || !path.ends_with('/')) return std::nullopt;
    path.remove_prefix(directory.native().size());
    path.remove_suffix(1);
    if (!isStoreFolder(directory, path)) return std::nullopt;
    return path;
}

const std::string* stringIn(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

std::string hexOf(const outside::Data& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (auto byte : data) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::optional<outside::Data> dataFromHex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    outside::Data data;
    data.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        data.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return data;
}

std::int64_t integerIn(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    if (it == d.end()) return 0;
    if (auto i = it->second.asInt64()) return *i;
    return 0;
}

std::optional<outside::Data> hexDataIn(const Value::Dictionary& d, std::string_view key) {
    const std::string* text = stringIn(d, key);
    return text ? dataFromHex(*text) : std::nullopt;
}

Value recordFor(const KRTVimbleExtension& e, const fs::path& directory) {
    fs::path folder = normalFolder(e.baseURL());
    std::string stored = isInside(folder, directory) ? normalFolder(folder).lexically_relative(normalFolder(directory)).string()
                                                     : folder.string();
    return Value(Value::Dictionary{
        {"version", Value(std::int64_t(e.version()))},
        {"id", Value(e.id().uuidString())},
        {"creationDate", Value(e.creationDate().secondsSinceReferenceDate)},
        {"modifiedDate", Value(e.modifiedDate().secondsSinceReferenceDate)},
        {"name", Value(e.name())},
        {"description", Value(e.description())},
        {"usageDescription", Value(e.usageDescription())},
        {"selectedSymbol", Value(e.selectedSymbol())},
        {"selectedColor", Value(std::string(KRTVimbleExtension::rawValue(e.selectedColor())))},
        {"prompt", Value(e.prompt())},
        {"folder", Value(stored)},
    });
}

KRTVimbleExtensionPtr extensionFrom(const Value& record, const fs::path& directory) {
    const auto* d = record.asDictionary();
    if (!d) return nullptr;
    auto number = [&](std::string_view key) -> std::optional<double> {
        auto it = d->find(key);
        return it == d->end() ? std::nullopt : it->second.asDouble();
    };
    const std::string* id = stringIn(*d, "id");
    const std::string* folder = stringIn(*d, "folder");
    auto uuid = id ? outside::UUID::fromString(*id) : std::nullopt;
    if (!uuid || !folder || folder->empty()) return nullptr;
    fs::path base;
    if (isStoreFolder(directory, *folder)) {
        base = directory / *folder / "";
    } else {
        base = fs::path(*folder).is_absolute() ? fs::path(*folder) : directory / *folder;
        // A relative folder that climbs out of the store is not ours to open.
        if (!fs::path(*folder).is_absolute() && !isInside(base, directory)) return nullptr;
        base = normalFolder(base) / "";
    }
    auto text = [&](std::string_view key) {
        const std::string* s = stringIn(*d, key);
        return s ? *s : std::string();
    };
    auto color = KRTVimbleExtension::colorFromRawValue(text("selectedColor")).value_or(KRTVimbleExtension::defaultColor);
    return std::make_shared<KRTVimbleExtension>(
        int(number("version").value_or(1)), *uuid, outside::Date{number("creationDate").value_or(0)},
        outside::Date{number("modifiedDate").value_or(0)}, text("name"), text("description"), text("usageDescription"),
        text("selectedSymbol"), color, text("prompt"), std::move(base));
}

// Opens `folder` and takes its advisory lock without waiting: -1 (errno set) when it is missing
// or another open of it holds the lock.
int holdFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Removes the staging folder `folder` unless a run holds it; answers whether it is gone.
bool removeUnlessHeld(const fs::path& folder) {
    const int fd = holdFolder(folder);
    if (fd < 0) return errno == ENOENT;
    std::error_code error;
    fs::remove_all(folder, error);
    ::close(fd);
    return !error;
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Moves `from` to `to` unless something is at `to`.
outside::Status moveNoReplace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return outside::Status::success();
    if (errno != EINVAL && errno != ENOSYS) return outside::posixError(errno, "move", to);
#endif
    if (pathExists(to)) return outside::posixError(EEXIST, "move", to);
    std::error_code error;
    fs::rename(from, to, error);
    if (error) return outside::posixError(error.value(), "move", to);
    return outside::Status::success();
}

bool isStagingName(const std::string& name) { return isPlainName(name) && name[0] != '.'; }

}  // namespace

namespace {
std::mutex& sharedDatabaseMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<KRTVimbleExtensionsDatabaseController>& replacementSlot() {
    static std::shared_ptr<KRTVimbleExtensionsDatabaseController> slot;
    return slot;
}
}  // namespace

std::shared_ptr<KRTVimbleExtensionsDatabaseController> KRTVimbleExtensionsDatabaseController::shared() {
    // The process's own store is made once; one put in its place stands for it while it is set.
    static const auto store = std::make_shared<KRTVimbleExtensionsDatabaseController>(defaultDirectory());
    std::lock_guard lock(sharedDatabaseMutex());
    return replacementSlot() ? replacementSlot() : store;
}

void KRTVimbleExtensionsDatabaseController::setShared(std::shared_ptr<KRTVimbleExtensionsDatabaseController> database) {
    std::lock_guard lock(sharedDatabaseMutex());
    replacementSlot() = std::move(database);
}

fs::path KRTVimbleExtensionsDatabaseController::defaultDirectory() { return outside::xdg::dataHome() / "Lumora" / "VimbleExtensions"; }

KRTVimbleExtensionsDatabaseController::KRTVimbleExtensionsDatabaseController(fs::path directory)
    : directory_(normalFolder(directory) / ""),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.Velloway.VimbleExtensionsDatabase")) {
    sweep();
}

// An exclusive lock shared with the other processes that use the store; held while a change
// reads the index again and writes it.
class KRTVimbleExtensionsDatabaseController::InterProcessLock {
public:
    explicit InterProcessLock(const fs::path& directory) {
        if (!outside::createDirectories(directory)) return;
        fd_ = ::open((directory / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~InterProcessLock() {
        if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
    }
    InterProcessLock(const InterProcessLock&) = delete;
    InterProcessLock& operator=(const InterProcessLock&) = delete;

private:
    int fd_ = -1;
};

// MARK: Staging folders

KRTVimbleExtensionStagingFolder::KRTVimbleExtensionStagingFolder(fs::path store, std::string name, int descriptor)
    : store_(std::move(store)), name_(std::move(name)), descriptor_(descriptor) {}

KRTVimbleExtensionStagingFolder::~KRTVimbleExtensionStagingFolder() { ::close(descriptor_); }

outside::Result<std::shared_ptr<KRTVimbleExtensionStagingFolder>> KRTVimbleExtensionStagingFolder::make(const fs::path& store,
                                                                                                          const std::string& name) {
    if (!isStagingName(name)) return outside::posixError(EINVAL, "stage", name);
    const fs::path directory = normalFolder(store);
    const fs::path area = directory / kDirectoryName;
    // Under the store's lock, so a start of the store never sees the folder before it is held.
    KRTVimbleExtensionsDatabaseController::InterProcessLock lock(directory);
    if (auto made = outside::createDirectories(area); !made) return made.error();
    if (pathExists(directory / name) || !removeUnlessHeld(area / name)) return outside::posixError(EEXIST, "stage", area / name);
    std::error_code error;
    fs::create_directory(area / name, error);
    if (error) return outside::posixError(error.value(), "stage", area / name);
    const int fd = holdFolder(area / name);
    if (fd < 0) return outside::posixError(errno, "hold", area / name);
    return std::shared_ptr<KRTVimbleExtensionStagingFolder>(new KRTVimbleExtensionStagingFolder(directory, name, fd));
}

fs::path KRTVimbleExtensionStagingFolder::path() const {
    std::lock_guard guard(mutex_);
    return store_ / kDirectoryName / name_ / "";
}

std::string KRTVimbleExtensionStagingFolder::name() const {
    std::lock_guard guard(mutex_);
    return name_;
}

outside::Status KRTVimbleExtensionStagingFolder::rename(const std::string& name) {
    if (!isStagingName(name)) return outside::posixError(EINVAL, "stage", name);
    KRTVimbleExtensionsDatabaseController::InterProcessLock lock(store_);
    std::lock_guard guard(mutex_);
    if (name == name_) return outside::Status::success();
    const fs::path area = store_ / kDirectoryName;
    if (pathExists(store_ / name) || !removeUnlessHeld(area / name)) return outside::posixError(EEXIST, "stage", area / name);
    if (auto moved = moveNoReplace(area / name_, area / name); !moved) return moved;
    name_ = name;
    return outside::Status::success();
}

bool KRTVimbleExtensionStagingFolder::isStaging(const fs::path& folder, const fs::path& store) {
    return normalFolder(folder).parent_path() == normalFolder(store) / kDirectoryName;
}

// MARK: Index

void KRTVimbleExtensionsDatabaseController::loadIfNeeded() const {
    if (loaded_) return;
    loaded_ = true;
    readIndex(false);
}

void KRTVimbleExtensionsDatabaseController::reload() const {
    loaded_ = true;
    readIndex(true);
}

KRTVimbleExtensionsDatabaseController::IndexRead KRTVimbleExtensionsDatabaseController::readIndex(bool keepUnchangedObjects) const {
    auto bytes = outside::readFile(directory_ / kIndexFileName, kMaximumIndexBytes);
    // The start's sweep read the index last: while it holds the very same bytes, what that read
    // made stands (nothing has been handed out of it yet).
    if (auto swept = std::exchange(swept_, std::nullopt); swept && bytes && *bytes == swept->bytes) {
        saved_ = std::move(swept->saved);
        syncInfo_ = std::move(swept->syncInfo);
        sync_ = std::move(swept->sync);
        return IndexRead::read;
    }
    return readIndex(bytes, keepUnchangedObjects);
}

KRTVimbleExtensionsDatabaseController::IndexRead KRTVimbleExtensionsDatabaseController::readIndex(const outside::Result<outside::Data>& bytes,
                                                                                                  bool keepUnchangedObjects) const {
    if (!bytes) {
        // No index yet: what this process holds is all there is.
        std::error_code error;
        return fs::symlink_status(directory_ / kIndexFileName, error).type() == fs::file_type::not_found ? IndexRead::absent : IndexRead::unreadable;
    }
    auto decoded = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const Value* list = decoded ? decoded->find("extensions") : nullptr;
    if (!list || !list->asArray()) {
        Velloway::intelligenceLog().error("The index of generated extensions cannot be read; starting without saved extensions");
        // Keep the unreadable file for inspection instead of writing over it later.
        std::error_code ignored;
        fs::rename(directory_ / kIndexFileName, directory_ / (std::string(kIndexFileName) + ".unreadable"), ignored);
        return IndexRead::unreadable;
    }
    std::vector<KRTVimbleExtensionPtr> extensions;
    std::map<outside::UUID, SyncInfo> infos;
    for (const Value& record : *list->asArray()) {
        auto extension = extensionFrom(record, directory_);
        if (!extension) continue;
        const auto& fields = *record.asDictionary();
        SyncInfo info;
        // Records written before sync existed count as changed once.
        info.syncGeneration = fields.count("syncGeneration") ? integerIn(fields, "syncGeneration") : 1;
        if (const std::string* device = stringIn(fields, "crdtDevice"))
            info.crdtGeneration = KRTCRDTGeneration(*device, static_cast<std::uint64_t>(std::max<std::int64_t>(0, integerIn(fields, "crdtCounter"))));
        info.syncData = hexDataIn(fields, "syncData");
        if (auto it = fields.find("provisional"); it != fields.end() && it->second.asBool()) info.provisional = *it->second.asBool();
        if (keepUnchangedObjects) {
            auto same = std::find_if(saved_.begin(), saved_.end(), [&](const auto& e) { return e->id() == extension->id(); });
            if (same != saved_.end() && recordFor(**same, directory_) == recordFor(*extension, directory_)) extension = *same;
        }
        infos[extension->id()] = std::move(info);
        extensions.push_back(std::move(extension));
    }
    saved_ = std::move(extensions);
    syncInfo_ = std::move(infos);
    SyncStateData state;
    if (const Value* syncValue = decoded->find("sync"); syncValue && syncValue->asDictionary()) {
        const auto& d = *syncValue->asDictionary();
        state.changeGeneration = integerIn(d, "changeGeneration");
        state.lastSyncedGeneration = integerIn(d, "lastSyncedGeneration");
        if (const std::string* token = stringIn(d, "serverChangeToken")) state.serverChangeToken = *token;
        if (const std::string* hash = stringIn(d, "accountHash")) state.accountHash = *hash;
        if (const std::string* device = stringIn(d, "deviceIdentifier")) state.deviceIdentifier = *device;
        if (auto it = d.find("tombstones"); it != d.end() && it->second.asArray()) {
            for (const Value& entry : *it->second.asArray()) {
                const auto* t = entry.asDictionary();
                const std::string* id = t ? stringIn(*t, "id") : nullptr;
                auto uuid = id ? outside::UUID::fromString(*id) : std::nullopt;
                if (!uuid) continue;
                state.tombstones.push_back({*uuid, integerIn(*t, "syncGeneration"), hexDataIn(*t, "syncData")});
            }
        }
    }
    for (const auto& [id, info] : syncInfo_) state.changeGeneration = std::max(state.changeGeneration, info.syncGeneration);
    if (state.deviceIdentifier.empty()) state.deviceIdentifier = sync_.deviceIdentifier;
    sync_ = std::move(state);
    return IndexRead::read;
}

outside::Status KRTVimbleExtensionsDatabaseController::writeIndex() const {
    if (sync_.deviceIdentifier.empty()) sync_.deviceIdentifier = outside::UUID::random().uuidString();
    Value::Array records;
    for (const auto& e : saved_) {
        Value record = recordFor(*e, directory_);
        auto& fields = *record.asDictionary();
        if (auto it = syncInfo_.find(e->id()); it != syncInfo_.end()) {
            const SyncInfo& info = it->second;
            fields.emplace("syncGeneration", Value(info.syncGeneration));
            if (info.crdtGeneration.isValid()) {
                fields.emplace("crdtDevice", Value(info.crdtGeneration.deviceIdentifier()));
                fields.emplace("crdtCounter", Value(static_cast<std::int64_t>(info.crdtGeneration.generation())));
            }
            if (info.syncData) fields.emplace("syncData", Value(hexOf(*info.syncData)));
            if (info.provisional) fields.emplace("provisional", Value(true));
        }
        records.push_back(std::move(record));
    }
    Value::Array tombstones;
    for (const auto& t : sync_.tombstones) {
        Value::Dictionary entry{{"id", Value(t.id.uuidString())}, {"syncGeneration", Value(t.syncGeneration)}};
        if (t.syncData) entry.emplace("syncData", Value(hexOf(*t.syncData)));
        tombstones.push_back(Value(std::move(entry)));
    }
    Value::Dictionary syncFields{{"changeGeneration", Value(sync_.changeGeneration)},
                                 {"lastSyncedGeneration", Value(sync_.lastSyncedGeneration)},
                                 {"deviceIdentifier", Value(sync_.deviceIdentifier)},
                                 {"tombstones", Value(std::move(tombstones))}};
    if (sync_.serverChangeToken) syncFields.emplace("serverChangeToken", Value(*sync_.serverChangeToken));
    if (sync_.accountHash) syncFields.emplace("accountHash", Value(*sync_.accountHash));
    auto text = outside::json::encode(Value(Value::Dictionary{{"version", Value(kIndexVersion)},
                                                              {"extensions", Value(std::move(records))},
                                                              {"sync", Value(std::move(syncFields))}}),
                                      true);
    if (!text) return text.error();
    if (auto made = outside::createDirectories(directory_); !made) return made;
    return outside::writeFileAtomically(directory_ / kIndexFileName,
                                        std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

void KRTVimbleExtensionsDatabaseController::postDidUpdate(const std::vector<outside::UUID>& added, const std::vector<outside::UUID>& updated,
                                                         const std::vector<outside::UUID>& deleted, const std::vector<std::string>& deletedObjects) const {
    outside::Value::Dictionary details;
    auto put = [&](const char* key, const std::vector<outside::UUID>& ids, const std::vector<std::string>& further) {
        if (ids.empty() && further.empty()) return;
        outside::Value::Array list;
        for (const auto& id : ids) list.emplace_back(KRTVimbleExtension::nsExtensionIdentifier(id));
        for (const auto& identifier : further) list.emplace_back(identifier);
        details[key] = outside::Value(std::move(list));
    };
    put(addedExtensionsUserInfoKey, added, {});
    put(updatedExtensionsUserInfoKey, updated, {});
    put(deletedExtensionsUserInfoKey, deleted, deletedObjects);
    outside::NotificationCenter::defaultCenter().post(vimbleExtensionsDidUpdateNotification, this, std::move(details));
}

void KRTVimbleExtensionsDatabaseController::postAddedOrReplaced(const outside::UUID& id, bool replaced, const std::vector<std::string>& deletedObjects) const {
    if (replaced) postDidUpdate({}, {id}, {}, deletedObjects);
    else postDidUpdate({id}, {}, {}, deletedObjects);
}

void KRTVimbleExtensionsDatabaseController::writeIndexOrLog(const char* what) const {
    if (auto written = writeIndex(); !written)
        Velloway::intelligenceLog().error("Failed to {}: {}", {outside::log::Pub(what), outside::log::Pub(written.error().debugDescription())});
}

bool KRTVimbleExtensionsDatabaseController::putSaved(const KRTVimbleExtensionPtr& extension) {
    auto same = std::find_if(saved_.begin(), saved_.end(), [&](const auto& e) { return e->id() == extension->id(); });
    if (same == saved_.end()) {
        saved_.push_back(extension);
        return false;
    }
    *same = extension;
    return true;
}

void KRTVimbleExtensionsDatabaseController::noteLocalChange(const outside::UUID& id) {
    if (sync_.deviceIdentifier.empty()) sync_.deviceIdentifier = outside::UUID::random().uuidString();
    SyncInfo& info = syncInfo_[id];
    info.syncGeneration = ++sync_.changeGeneration;
    info.crdtGeneration = info.crdtGeneration.nextGenerationForDeviceIdentifier(sync_.deviceIdentifier);
    info.provisional = false;
}

void KRTVimbleExtensionsDatabaseController::removeFolder(const KRTVimbleExtension& extension) const {
    if (!isInside(extension.baseURL(), directory_)) return;
    std::error_code error;
    // remove_all removes a link itself, never what it points to.
    fs::remove_all(normalFolder(extension.baseURL()), error);
    if (error)
        Velloway::intelligenceLog().error("Failed to remove the folder of a generated extension: {}", {outside::log::Pub(error.message())});
}

KRTVimbleExtensionPtr KRTVimbleExtensionsDatabaseController::stagedExtension() const {
    std::lock_guard lock(mutex_);
    return staged_.lock();
}

void KRTVimbleExtensionsDatabaseController::setStagedExtension(const KRTVimbleExtensionPtr& extension) {
    std::lock_guard lock(mutex_);
    staged_ = extension;
    if (!extension) return;
    loadIfNeeded();
    // A staged extension that is not saved yet is tried, not kept: it stands as the browser's
    // tried extension of its folder until it is kept.
    if (std::none_of(saved_.begin(), saved_.end(), [&](const auto& e) { return e->id() == extension->id(); })) extension->beginTrying();
}

namespace {
// Whether two paths name one folder: as written, or once links are resolved (an unpacked
// extension's record names its folder's canonical path).
bool sameFolderPath(const fs::path& a, const fs::path& b) {
    if (normalFolder(a) == normalFolder(b)) return true;
    std::error_code ea, eb;
    const auto ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
    return !ea && !eb && normalFolder(ca) == normalFolder(cb);
}
}  // namespace

KRTVimbleExtensionPtr KRTVimbleExtensionsDatabaseController::extensionInFolderLocked(const fs::path& folder) const {
    if (folder.empty()) return nullptr;
    loadIfNeeded();
    for (const auto& e : saved_)
        if (sameFolderPath(e->baseURL(), folder)) return e;
    auto staged = staged_.lock();
    if (staged && sameFolderPath(staged->baseURL(), folder)) return staged;
    return nullptr;
}

KRTVimbleExtensionPtr KRTVimbleExtensionsDatabaseController::vimbleExtension(const std::shared_ptr<outside::desktop::Extension>& extension) const {
    if (!extension) return nullptr;
    std::lock_guard lock(mutex_);
    return extensionInFolderLocked(extension->bundleURL());
}

KRTVimbleExtensionPtr KRTVimbleExtensionsDatabaseController::vimbleExtension(
    const std::shared_ptr<outside::webengine::WebExtension>& extension) const {
    if (!extension) return nullptr;
    std::lock_guard lock(mutex_);
    return extensionInFolderLocked(extension->resourceDirectory());
}

bool KRTVimbleExtensionsDatabaseController::isSavedExtension(const std::shared_ptr<outside::desktop::Extension>& extension) const {
    if (!extension || extension->bundleURL().empty()) return false;
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return std::any_of(saved_.begin(), saved_.end(), [&](const auto& e) { return sameFolderPath(e->baseURL(), extension->bundleURL()); });
}

std::vector<KRTVimbleExtensionPtr> KRTVimbleExtensionsDatabaseController::extensions() const {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return saved_;
}

void KRTVimbleExtensionsDatabaseController::sweep() {
    InterProcessLock lock(directory_);
    std::lock_guard guard(mutex_);
    auto bytes = outside::readFile(directory_ / kIndexFileName, kMaximumIndexBytes);
    const IndexRead read = readIndex(bytes, false);
    std::set<std::string> listed;
    for (const auto& e : saved_) {
        const fs::path folder = e->baseURL();
        if (auto name = storeFolderName(folder, directory_)) listed.emplace(*name);
        else if (isInside(folder, directory_)) listed.insert(normalFolder(folder).lexically_relative(normalFolder(directory_)).begin()->string());
    }
    // The first use reads the index as before; what this read made is kept for it, should the
    // bytes be the same then.
    if (read == IndexRead::read) swept_ = SweptIndex{std::move(*bytes), std::move(saved_), std::move(syncInfo_), std::move(sync_)};
    saved_.clear();
    syncInfo_.clear();
    sync_ = SyncStateData{};
    loaded_ = false;
    std::error_code error;
    // Staging folders are never listed: those no run holds are what a crash left.
    for (const auto& entry : fs::directory_iterator(directory_ / KRTVimbleExtensionStagingFolder::kDirectoryName, error))
        if (!removeUnlessHeld(entry.path()))
            Velloway::intelligenceLog().debug("Kept a staging folder of generated extensions in use");
    // A folder may hold a kept extension the index cannot tell of now: nothing goes then.
    if (read == IndexRead::unreadable || pathExists(directory_ / (std::string(kIndexFileName) + ".unreadable"))) return;
    const auto settled = fs::file_time_type::clock::now() - kOrphanGracePeriod;
    for (const auto& entry : fs::directory_iterator(directory_, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code statusError;
        if (name.starts_with(".") || listed.count(name) || !entry.is_directory(statusError) || entry.is_symlink(statusError)) continue;
        auto changed = fs::last_write_time(entry.path(), statusError);
        if (statusError || changed > settled) continue;
        Velloway::intelligenceLog().info("Removing a folder of generated extensions the index does not list");
        fs::remove_all(entry.path(), statusError);
    }
}

outside::Result<KRTVimbleExtensionsDatabaseController::Kept> KRTVimbleExtensionsDatabaseController::keep(const KRTVimbleExtensionPtr& extension) {
    const fs::path folderBefore = extension->baseURL();
    std::optional<std::pair<fs::path, fs::path>> moved;
    // What the store held before, put back when a staged extension cannot be listed.
    auto savedBefore = saved_;
    auto syncInfoBefore = syncInfo_;
    auto syncBefore = sync_;
    if (KRTVimbleExtensionStagingFolder::isStaging(folderBefore, directory_)) {
        const fs::path from = normalFolder(folderBefore);
        const fs::path to = normalFolder(directory_) / from.filename();
        if (auto done = moveNoReplace(from, to); !done) return done.error();
        moved.emplace(from, to);
        extension->moveFolder(to / "");
    }
    const bool replaced = putSaved(extension);
    noteLocalChange(extension->id());
    auto written = writeIndex();
    if (written) return Kept{replaced, extension->didKeep()};
    Velloway::intelligenceLog().error("Failed to save a generated extension: {}", {outside::log::Pub(written.error().debugDescription())});
    // Not listed, so not kept: the store holds what the index says (an index that cannot be
    // read again would not drop the new record), and a staged folder goes back to where the run
    // holds it.
    saved_ = std::move(savedBefore);
    syncInfo_ = std::move(syncInfoBefore);
    sync_ = std::move(syncBefore);
    if (moved) {
        std::error_code error;
        fs::rename(moved->second, moved->first, error);
        if (error) Velloway::intelligenceLog().error("Failed to move a generated extension back: {}", {outside::log::Pub(error.message())});
        extension->moveFolder(folderBefore);
    }
    reload();
    return written.error();
}

void KRTVimbleExtensionsDatabaseController::addExtension(KRTVimbleExtensionPtr extension,
                                                         std::function<void(std::optional<outside::Error>)> completion) {
    queue_->async([this, self = shared_from_this(), extension = std::move(extension), completion = std::move(completion)] {
        if (!extension) {
            if (completion) completion(outside::posixError(EINVAL, "keep"));
            return;
        }
        outside::Result<Kept> kept = outside::posixError(EINVAL, "keep");
        {
            InterProcessLock lock(directory_);
            std::lock_guard guard(mutex_);
            reload();
            kept = keep(extension);
        }
        if (!kept) {
            if (completion) completion(kept.error());
            return;
        }
        std::vector<std::string> gone;
        if (kept->triedAs) gone.push_back(*kept->triedAs);
        postAddedOrReplaced(extension->id(), kept->replaced, gone);
        if (completion) completion(std::nullopt);
    });
}

void KRTVimbleExtensionsDatabaseController::addExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion) {
    addExtension(std::move(extension), [completion = std::move(completion)](std::optional<outside::Error> error) {
        if (error) Velloway::intelligenceLog().error("Failed to keep a generated extension: {}", {outside::log::Pub(error->debugDescription())});
        if (completion) completion();
    });
}

void KRTVimbleExtensionsDatabaseController::updateExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion) {
    queue_->async([this, self = shared_from_this(), extension = std::move(extension), completion = std::move(completion)] {
        if (extension) {
            bool saved = false;
            {
                InterProcessLock lock(directory_);
                std::lock_guard guard(mutex_);
                reload();
                auto same = std::find_if(saved_.begin(), saved_.end(), [&](const auto& e) { return e->id() == extension->id(); });
                extension->setModifiedDate(outside::Date::now());
                if (same != saved_.end()) {
                    *same = extension;
                    noteLocalChange(extension->id());
                    writeIndexOrLog("update a generated extension");
                    saved = true;
                }
            }
            if (saved) postDidUpdate({}, {extension->id()}, {});
        }
        if (completion) completion();
    });
}

void KRTVimbleExtensionsDatabaseController::deleteExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion) {
    queue_->async([this, self = shared_from_this(), extension = std::move(extension), completion = std::move(completion)] {
        if (extension) {
            bool removed = false;
            {
                InterProcessLock lock(directory_);
                std::lock_guard guard(mutex_);
                reload();
                auto before = saved_.size();
                std::erase_if(saved_, [&](const auto& e) { return e->id() == extension->id(); });
                removed = saved_.size() != before;
                if (removed) {
                    // The other devices delete it too once the tombstone has been pushed.
                    auto info = syncInfo_[extension->id()];
                    syncInfo_.erase(extension->id());
                    std::erase_if(sync_.tombstones, [&](const Tombstone& t) { return t.id == extension->id(); });
                    sync_.tombstones.push_back({extension->id(), ++sync_.changeGeneration, info.syncData});
                    writeIndexOrLog("remove a generated extension");
                }
                removeFolder(*extension);
                auto staged = staged_.lock();
                if (staged && staged->id() == extension->id()) staged_.reset();
            }
            if (removed) postDidUpdate({}, {}, {extension->id()});
        }
        if (completion) completion();
    });
}

// MARK: Sync side

void KRTVimbleExtensionsDatabaseController::open() {
    InterProcessLock lock(directory_);
    std::lock_guard guard(mutex_);
    reload();
}

void KRTVimbleExtensionsDatabaseController::close() {
    // Every change was written when it was made; the next open() reads the index again.
}

std::string KRTVimbleExtensionsDatabaseController::deviceIdentifier() const {
    std::lock_guard guard(mutex_);
    loadIfNeeded();
    if (sync_.deviceIdentifier.empty()) sync_.deviceIdentifier = outside::UUID::random().uuidString();
    return sync_.deviceIdentifier;
}

void KRTVimbleExtensionsDatabaseController::resetSyncData() {
    sync_.lastSyncedGeneration = 0;
    sync_.serverChangeToken.reset();
    sync_.tombstones.clear();
    for (auto& [id, info] : syncInfo_) {
        info.syncData.reset();
        info.provisional = false;
        // Offered again by the next push.
        if (info.syncGeneration <= 0) info.syncGeneration = ++sync_.changeGeneration;
    }
}

outside::Status KRTVimbleExtensionsDatabaseController::resetSyncDataIfNeeded(const outside::Data& accountHash) {
    InterProcessLock lock(directory_);
    std::lock_guard guard(mutex_);
    reload();
    const std::string hash = hexOf(accountHash);
    if (sync_.accountHash == hash) return {};
    resetSyncData();
    sync_.accountHash = hash;
    return writeIndex();
}

outside::Status KRTVimbleExtensionsDatabaseController::resetSyncDataForMissingRecordZone() {
    InterProcessLock lock(directory_);
    std::lock_guard guard(mutex_);
    reload();
    resetSyncData();
    return writeIndex();
}

std::int64_t KRTVimbleExtensionsDatabaseController::lastSyncedGeneration() const {
    std::lock_guard guard(mutex_);
    loadIfNeeded();
    return sync_.lastSyncedGeneration;
}

void KRTVimbleExtensionsDatabaseController::setLastSyncedGeneration(std::int64_t generation) {
    InterProcessLock lock(directory_);
    std::lock_guard guard(mutex_);
    reload();
    sync_.lastSyncedGeneration = generation;
    std::erase_if(sync_.tombstones, [&](const Tombstone& t) { return t.syncGeneration <= generation; });
    writeIndexOrLog("save the sync state of generated extensions");
}

std::optional<QSServerChangeToken> KRTVimbleExtensionsDatabaseController::previousServerChangeToken() const {
    std::lock_guard guard(mutex_);
    loadIfNeeded();
    if (!sync_.serverChangeToken) return std::nullopt;
    return QSServerChangeToken{*sync_.serverChangeToken};
}

void KRTVimbleExtensionsDatabaseController::setPreviousServerChangeToken(std::optional<QSServerChangeToken> token) {
    InterProcessLock lock(directory_);
    std::lock_guard guard(mutex_);
    reload();
    if (token)
        sync_.serverChangeToken = token->opaque;
    else
        sync_.serverChangeToken.reset();
    writeIndexOrLog("save the sync state of generated extensions");
}

std::vector<KRTVimbleExtensionsDatabaseController::SyncChange> KRTVimbleExtensionsDatabaseController::extensionsToSync(std::int64_t generation) const {
    std::lock_guard guard(mutex_);
    loadIfNeeded();
    std::vector<SyncChange> changes;
    auto recordOf = [](const std::optional<outside::Data>& data) { return data ? QSUnarchiveRecord(*data) : std::nullopt; };
    for (const auto& e : saved_) {
        auto it = syncInfo_.find(e->id());
        if (it == syncInfo_.end() || it->second.syncGeneration <= generation) continue;
        const SyncInfo& info = it->second;
        changes.push_back({e->id(), info.syncGeneration, info.provisional ? SyncState::provisional : SyncState::existing, e,
                           info.crdtGeneration.isValid() ? std::optional(info.crdtGeneration) : std::nullopt, recordOf(info.syncData)});
    }
    for (const auto& t : sync_.tombstones) {
        if (t.syncGeneration > generation) changes.push_back({t.id, t.syncGeneration, SyncState::deleted, nullptr, std::nullopt, recordOf(t.syncData)});
    }
    std::sort(changes.begin(), changes.end(), [](const SyncChange& a, const SyncChange& b) { return a.syncGeneration < b.syncGeneration; });
    return changes;
}

void KRTVimbleExtensionsDatabaseController::markAllExistingAsProvisional() {
    InterProcessLock lock(directory_);
    std::lock_guard guard(mutex_);
    reload();
    for (const auto& e : saved_) syncInfo_[e->id()].provisional = true;
    writeIndexOrLog("mark generated extensions for a full refresh");
}

std::vector<outside::UUID> KRTVimbleExtensionsDatabaseController::deleteAllProvisionalRecords() {
    std::vector<outside::UUID> deleted;
    {
        InterProcessLock lock(directory_);
        std::lock_guard guard(mutex_);
        reload();
        std::vector<KRTVimbleExtensionPtr> kept;
        for (const auto& e : saved_) {
            auto it = syncInfo_.find(e->id());
            if (it != syncInfo_.end() && it->second.provisional) {
                deleted.push_back(e->id());
                syncInfo_.erase(it);
                removeFolder(*e);
            } else {
                kept.push_back(e);
            }
        }
        if (deleted.empty()) return deleted;
        saved_ = std::move(kept);
        writeIndexOrLog("remove generated extensions after a full refresh");
    }
    postDidUpdate({}, {}, deleted);
    return deleted;
}

void KRTVimbleExtensionsDatabaseController::addOrUpdateExtensionFromSync(KRTVimbleExtensionPtr extension, std::optional<KRTCRDTGeneration> generation,
                                                                         std::optional<outside::Data> syncData) {
    if (!extension) return;
    bool replaced = false;
    {
        InterProcessLock lock(directory_);
        std::lock_guard guard(mutex_);
        reload();
        replaced = putSaved(extension);
        SyncInfo& info = syncInfo_[extension->id()];
        info.crdtGeneration = generation.value_or(KRTCRDTGeneration());
        info.syncData = std::move(syncData);
        info.provisional = false;
        // Not a local change: the generation of the last local change stays (a new extension has
        // none), so nothing is pushed back.
        std::erase_if(sync_.tombstones, [&](const Tombstone& t) { return t.id == extension->id(); });
        writeIndexOrLog("save a generated extension from sync");
    }
    postAddedOrReplaced(extension->id(), replaced);
}

void KRTVimbleExtensionsDatabaseController::deleteExtensionFromSync(const outside::UUID& id) {
    bool removed = false;
    {
        InterProcessLock lock(directory_);
        std::lock_guard guard(mutex_);
        reload();
        auto same = std::find_if(saved_.begin(), saved_.end(), [&](const auto& e) { return e->id() == id; });
        bool changed = false;
        if (same != saved_.end()) {
            removeFolder(**same);
            saved_.erase(same);
            changed = removed = true;
        }
        changed |= syncInfo_.erase(id) > 0;
        changed |= std::erase_if(sync_.tombstones, [&](const Tombstone& t) { return t.id == id; }) > 0;
        if (changed) writeIndexOrLog("remove a generated extension from sync");
        auto staged = staged_.lock();
        if (staged && staged->id() == id) staged_.reset();
    }
    if (removed) postDidUpdate({}, {}, {id});
}

KRTVimbleExtensionPtr KRTVimbleExtensionsDatabaseController::extensionWithFolder(const fs::path& folder) const {
    std::lock_guard guard(mutex_);
    loadIfNeeded();
    for (const auto& e : saved_)
        if (normalFolder(e->baseURL()) == normalFolder(folder)) return e;
    return nullptr;
}
