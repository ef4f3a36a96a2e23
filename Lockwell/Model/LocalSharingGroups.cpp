#include "Lockwell/Model/LocalSharingGroups.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"

namespace outside::lockwell {

namespace {

constexpr std::size_t kMaximumFile = 4 << 20;

// Changes read, modify and write the whole file; one at a time in this process.
std::mutex& changeMutex() {
    static std::mutex mutex;
    return mutex;
}

Error makeError(LocalSharingGroups::ErrorCode code, std::string description) {
    return Error::withDescription(std::string(LocalSharingGroups::kErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

const Value* member(const Value::Dictionary& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

std::string text(const Value::Dictionary& object, const char* key) {
    const auto* v = member(object, key);
    return v && v->asString() ? *v->asString() : std::string();
}

std::optional<std::string> optionalText(const Value::Dictionary& object, const char* key) {
    const auto* v = member(object, key);
    return v && v->asString() ? std::optional(*v->asString()) : std::nullopt;
}

std::int64_t integer(const Value::Dictionary& object, const char* key) {
    const auto* v = member(object, key);
    if (!v) return 0;
    if (auto i = v->asInt64()) return *i;
    return 0;
}

// Codes outside the known ones read as the lowest level, never as more rights.
VXGroupMember::PermissionLevel permission(std::int64_t code) {
    if (code == 2) return VXGroupMember::PermissionLevel::owner;
    if (code == 1) return VXGroupMember::PermissionLevel::readWrite;
    return VXGroupMember::PermissionLevel::readOnly;
}

VXGroupMember::InviteState inviteState(std::int64_t code) {
    return code >= 1 && code <= 3 ? static_cast<VXGroupMember::InviteState>(code) : VXGroupMember::InviteState::unknown;
}

// A member without names is shown by its handle.
VXGroupMember withDisplayNames(VXGroupMember m) {
    if (m.handleForDisplay.empty()) m.handleForDisplay = m.handle.rawValue;
    if (m.displayName.empty()) m.displayName = m.handleForDisplay;
    return m;
}

Result<std::vector<VXSharingGroup>> parseGroups(std::string_view json) {
    DecodeLimits limits;
    limits.maxDepth = 6;
    limits.maxInputBytes = kMaximumFile;
    auto value = json::decode(json, limits);
    const Value::Dictionary* root = value ? value->asDictionary() : nullptr;
    const Value* list = root ? member(*root, "groups") : nullptr;
    if (!list || !list->asArray()) return makeError(LocalSharingGroups::ErrorCode::malformedFile, "groups: no group list");
    std::vector<VXSharingGroup> groups;
    for (const auto& entry : *list->asArray()) {
        const auto* object = entry.asDictionary();
        if (!object || text(*object, "groupID").empty()) return makeError(LocalSharingGroups::ErrorCode::malformedFile, "groups: a group has no identifier");
        std::vector<VXGroupMember> members;
        if (const auto* participants = member(*object, "participants"); participants && participants->asArray()) {
            for (const auto& p : *participants->asArray()) {
                const auto* fields = p.asDictionary();
                if (!fields || text(*fields, "handle").empty()) continue;
                VXGroupMember m;
                m.handle = VXUserHandle{text(*fields, "handle")};
                m.handleForDisplay = text(*fields, "handleForDisplay");
                m.displayName = text(*fields, "displayName");
                m.contactDisplayName = optionalText(*fields, "contactDisplayName");
                m.shortContactDisplayName = optionalText(*fields, "shortContactDisplayName");
                const auto* current = member(*fields, "isCurrentUser");
                m.isCurrentUser = current && current->asBool() && *current->asBool();
                m.permissionLevel = permission(integer(*fields, "permissionLevel"));
                m.inviteStatus = inviteState(integer(*fields, "inviteStatus"));
                m.participantID = optionalText(*fields, "participantID");
                members.push_back(withDisplayNames(std::move(m)));
            }
        }
        // A group without a name of its own (none, or an empty one) is shown as "Untitled".
        auto name = optionalText(*object, "displayName");
        if (name && name->empty()) name.reset();
        // A group without a name keeps an empty one here; the screens' provider names it.
        groups.push_back(VXSharingGroup{KRTSavedAccount::GroupID{text(*object, "groupID")}, name.value_or(std::string()), std::string(),
                                        std::move(members)});
    }
    return groups;
}

Value encodeMember(const VXGroupMember& m) {
    Value::Dictionary fields;
    fields["handle"] = Value(m.handle.rawValue);
    fields["handleForDisplay"] = Value(m.handleForDisplay);
    fields["displayName"] = Value(m.displayName);
    if (m.contactDisplayName) fields["contactDisplayName"] = Value(*m.contactDisplayName);
    if (m.shortContactDisplayName) fields["shortContactDisplayName"] = Value(*m.shortContactDisplayName);
    fields["isCurrentUser"] = Value(m.isCurrentUser);
    fields["permissionLevel"] = Value(static_cast<std::int64_t>(m.permissionLevel));
    fields["inviteStatus"] = Value(static_cast<std::int64_t>(m.inviteStatus));
    if (m.participantID) fields["participantID"] = Value(*m.participantID);
    return Value(std::move(fields));
}

// Members get a participant identifier as they join, as the group sharing would give them.
std::vector<VXGroupMember> withParticipantIDs(std::vector<VXGroupMember> members) {
    for (auto& m : members) {
        if (!m.participantID) m.participantID = UUID::random().uuidString();
        m.contact = nullptr;  // the contact card is the contacts store's, never stored here
        m = withDisplayNames(std::move(m));
    }
    // A member without a handle cannot be stored (nor reached).
    std::erase_if(members, [](const VXGroupMember& m) { return m.handle.rawValue.empty(); });
    return members;
}

}  // namespace

LocalSharingGroups LocalSharingGroups::standard() { return LocalSharingGroups(defaultFile()); }

std::filesystem::path LocalSharingGroups::defaultFile() { return xdg::dataHome() / "lumora" / "sharing" / "groups.json"; }

Subject<void>& LocalSharingGroups::didChange() {
    static Subject<void> subject;
    return subject;
}

Result<std::vector<VXSharingGroup>> LocalSharingGroups::groups() const {
    auto bytes = readFile(file_, kMaximumFile);
    if (!bytes) {
        if (bytes.error().code == ENOENT) return std::vector<VXSharingGroup>{};
        return bytes.error();
    }
    return parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Result<std::optional<VXSharingGroup>> LocalSharingGroups::group(const KRTSavedAccount::GroupID& id) const {
    auto all = groups();
    if (!all) return all.error();
    for (auto& g : *all) {
        if (g.id == id) return std::optional<VXSharingGroup>(std::move(g));
    }
    return std::optional<VXSharingGroup>();
}

Result<VXSharingGroup> LocalSharingGroups::create(std::string displayName, std::vector<VXGroupMember> participants) {
    VXSharingGroup made;
    {
        std::lock_guard lock(changeMutex());
        auto all = groups();
        if (!all) return all.error();
        made = VXSharingGroup{{UUID::random().uuidString()}, std::move(displayName), "", withParticipantIDs(std::move(participants))};
        all->push_back(made);
        if (auto saved = save(*all); !saved) return saved.error();
    }
    didChange().send();
    return made;
}

Result<VXSharingGroup> LocalSharingGroups::update(const KRTSavedAccount::GroupID& id, std::string displayName,
                                                  std::vector<VXGroupMember> participants) {
    VXSharingGroup updated;
    {
        std::lock_guard lock(changeMutex());
        auto all = groups();
        if (!all) return all.error();
        auto it = std::find_if(all->begin(), all->end(), [&](const VXSharingGroup& g) { return g.id == id; });
        if (it == all->end()) return makeError(ErrorCode::noSuchGroup, "No such group.");
        it->name = std::move(displayName);
        it->members = withParticipantIDs(std::move(participants));
        updated = *it;
        if (auto saved = save(*all); !saved) return saved.error();
    }
    didChange().send();
    return updated;
}

Status LocalSharingGroups::remove(const KRTSavedAccount::GroupID& id) {
    {
        std::lock_guard lock(changeMutex());
        auto all = groups();
        if (!all) return all.error();
        const auto before = all->size();
        std::erase_if(*all, [&](const VXSharingGroup& g) { return g.id == id; });
        if (all->size() == before) return makeError(ErrorCode::noSuchGroup, "No such group.");
        if (auto saved = save(*all); !saved) return saved.error();
    }
    didChange().send();
    return {};
}

Result<std::vector<VXSharingGroup>> LocalSharingGroups::parse(std::string_view json) { return parseGroups(json); }

Result<std::string> LocalSharingGroups::encode(const std::vector<VXSharingGroup>& groups) {
    Value::Array list;
    for (const auto& g : groups) {
        Value::Dictionary entry;
        entry["groupID"] = Value(g.id.rawValue);
        entry["displayName"] = Value(g.name);
        Value::Array participants;
        for (const auto& m : g.members) participants.push_back(encodeMember(m));
        entry["participants"] = Value(std::move(participants));
        list.push_back(Value(std::move(entry)));
    }
    Value::Dictionary root;
    root["groups"] = Value(std::move(list));
    return json::encode(Value(std::move(root)));
}

Status LocalSharingGroups::save(const std::vector<VXSharingGroup>& groups) const {
    auto encoded = encode(groups);
    if (!encoded) return encoded.error();
    if (auto made = createDirectories(file_.parent_path()); !made) return made.error();
    return writeFileAtomically(file_, std::span(reinterpret_cast<const std::uint8_t*>(encoded->data()), encoded->size()));
}

}  // namespace outside::lockwell
