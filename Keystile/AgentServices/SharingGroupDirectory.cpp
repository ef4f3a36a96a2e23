/*
 * Keeps a map of sharing groups in step with two copies: a JSON file and the cache of a provider.
 * Construction loads the file and then either fills the provider or tells it that loading failed.
 * Each later change runs under the mutex in a fixed order: alter the map, mirror it to the
 * provider, save the file. A failed save therefore leaves the map and the provider already
 * changed. Once a load has failed, saving is switched off for the life of the object while the map
 * and the provider go on working.
 */
#include "Keystile/AgentServices/SharingGroupDirectory.h"

#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"

namespace outside::keystile {

namespace {

// 1 << 20 is 1,048,576 bytes, the limit handed to readFile() when loading.
constexpr std::size_t kMaximumFile = 1 << 20;

}  // namespace

std::filesystem::path SharingGroupDirectory::defaultFile() {
    return xdg::cacheHome() / "com.zantic.Pinhallow.Keyminder" / "SharingGroups.json";
}

const std::shared_ptr<SharingGroupDirectory>& SharingGroupDirectory::shared() {
    // A function-local static is made once, on the first call, even when several threads arrive
    // together; that first call also reads the file.
    static const auto directory = std::make_shared<SharingGroupDirectory>(defaultFile(), KRTOngoingSharingGroupProvider::sharedProvider());
    return directory;
}

SharingGroupDirectory::SharingGroupDirectory(std::filesystem::path file, std::shared_ptr<KRTOngoingSharingGroupProvider> provider)
    : file_(std::move(file)), provider_(std::move(provider)) {
    // load() touches groups_ and mayWrite_ without the mutex, which works only because no other
    // thread can have the object during construction.
    auto loaded = load();
    std::lock_guard lock(mutex_);
    // A file that cannot be read tells those waiting for the provider's groups so, until a
    // change of the groups gives the provider groups to answer from again.
    if (!loaded && provider_) provider_->groupsFailedToLoad(loaded.error());
    else mirrorLocked();
}

Status SharingGroupDirectory::load() {
    if (file_.empty()) return {};
    auto bytes = readFile(file_, kMaximumFile);
    if (!bytes) {
        // A file that does not exist yet is a normal first start: the directory begins empty and
        // may write. Any other read error turns writing off, so that a later save cannot replace
        // contents that were never read.
        if (bytes.error().code != ENOENT) {
            mayWrite_ = false;
            KRTOSLogAuthorization().error("The sharing group directory cannot be read: {}", {log::Pub(bytes.error().debugDescription())});
            return Error::withDescription("com.zantic.Keyminder.SharingGroups", 2, "The sharing group directory cannot be read.");
        }
        return {};
    }
    DecodeLimits limits;
    limits.maxDepth = 4;
    auto value = json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), limits);
    const Value::Dictionary* root = value ? value->asDictionary() : nullptr;
    auto groups = root ? root->find("groups") : Value::Dictionary::const_iterator{};
    // The order of the tests matters: without a root, groups is a default-made iterator that must
    // be neither compared nor dereferenced.
    if (!root || groups == root->end() || !groups->second.asDictionary()) {
        mayWrite_ = false;
        KRTOSLogAuthorization().error("The sharing group directory does not parse; it is left as it is", {});
        return Error::withDescription("com.zantic.Keyminder.SharingGroups", 2, "The sharing group directory cannot be read.");
    }
    for (const auto& [id, entry] : *groups->second.asDictionary()) {
        // One unusable entry is passed over without failing the load. A displayName that is
        // missing or not a string still gives a group, just one without a name.
        if (id.empty() || !entry.asDictionary()) continue;
        SharingGroup group{id, std::nullopt};
        if (auto name = entry.asDictionary()->find("displayName"); name != entry.asDictionary()->end() && name->second.asString())
            group.displayName = *name->second.asString();
        groups_[id] = std::move(group);
    }
    return {};
}

std::optional<SharingGroup> SharingGroupDirectory::cachedGroupWithID(const std::string& groupID) const {
    std::lock_guard lock(mutex_);
    auto it = groups_.find(groupID);
    if (it == groups_.end()) return std::nullopt;
    return it->second;
}

std::vector<SharingGroup> SharingGroupDirectory::cachedGroups() const {
    std::lock_guard lock(mutex_);
    std::vector<SharingGroup> groups;
    for (const auto& [id, group] : groups_) groups.push_back(group);
    return groups;
}

Status SharingGroupDirectory::recordGroup(SharingGroup group) {
    if (group.groupID.empty()) return Error::withDescription("com.zantic.Keyminder.SharingGroups", 1, "A group needs an identifier.");
    std::lock_guard lock(mutex_);
    // The key is read before anything moves, since std::move alone moves nothing. The whole entry
    // is replaced: recording {"g1", no name} over {"g1", "Family"} leaves g1 nameless.
    groups_[group.groupID] = std::move(group);
    mirrorLocked();
    return saveLocked();
}

Status SharingGroupDirectory::forgetGroup(const std::string& groupID) {
    std::lock_guard lock(mutex_);
    // Forgetting an unknown group succeeds without touching the provider or the file, so after a
    // failed load it does not end the provider's failed state.
    if (groups_.erase(groupID) == 0) return {};
    mirrorLocked();
    return saveLocked();
}

void SharingGroupDirectory::recordGroupUpdates(const Value::Array& infos) {
    auto stringIn = [](const Value::Dictionary& d, const char* key) -> const std::string* {
        auto it = d.find(key);
        return it == d.end() ? nullptr : it->second.asString();
    };
    // Each info takes the lock and saves by itself, so readers may see the state between two
    // infos, and a malformed info or a failed save does not stop those after it.
    for (const auto& info : infos) {
        const auto* fields = info.asDictionary();
        auto type = fields ? fields->find("updateType") : Value::Dictionary::const_iterator{};
        if (!fields || type == fields->end() || !type->second.asInt64()) continue;
        // Starts as success, so an updateType other than 0 or 1 falls through both branches
        // without a log entry.
        Status saved;
        if (*type->second.asInt64() == 1) {
            const auto* departed = stringIn(*fields, "departedGroupID");
            if (!departed || departed->empty()) continue;
            saved = forgetGroup(*departed);
        } else if (*type->second.asInt64() == 0) {
            auto group = fields->find("updatedGroup");
            const auto* groupFields = group != fields->end() ? group->second.asDictionary() : nullptr;
            const auto* groupID = groupFields ? stringIn(*groupFields, "groupID") : nullptr;
            if (!groupID || groupID->empty()) continue;
            const auto* displayName = stringIn(*groupFields, "displayName");
            saved = recordGroup({*groupID, displayName ? std::optional(*displayName) : std::nullopt});
        }
        if (!saved) KRTOSLogAuthorization().error("The sharing group directory could not be saved: {}", {log::Pub(saved.error().debugDescription())});
    }
}

// Call with mutex_ held, which hands the provider its lists in the order of the changes. Nothing
// reached from setCachedGroups() may call back into this directory on the same thread: std::mutex
// is not recursive.
void SharingGroupDirectory::mirrorLocked() const {
    if (!provider_) return;
    std::vector<SharingGroup> groups;
    for (const auto& [id, group] : groups_) groups.push_back(group);
    provider_->setCachedGroups(groups);
}

Status SharingGroupDirectory::saveLocked() const {
    // Reports success without writing, so callers cannot tell a memory-only directory from a saved
    // one by the status.
    if (file_.empty() || !mayWrite_) return {};
    Value::Dictionary groups;
    for (const auto& [id, group] : groups_) {
        Value::Dictionary entry;
        // A group without a name is saved as an empty object, {"g1": {}}, which load() reads back
        // as a group with no name.
        if (group.displayName) entry["displayName"] = Value(*group.displayName);
        groups[id] = Value(std::move(entry));
    }
    Value::Dictionary root;
    root["groups"] = Value(std::move(groups));
    auto text = json::encode(Value(std::move(root)));
    if (!text) return text.error();
    if (auto made = createDirectories(file_.parent_path()); !made) return made.error();
    return writeFileAtomically(file_, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

}  // namespace outside::keystile
