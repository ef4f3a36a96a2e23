#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeRecordCoding.h"

#include <algorithm>
#include <iterator>

#include "Outside/Crypto/Sha1.h"

using outside::Value;
using Dictionary = Value::Dictionary;
using Task = KRTSavedAccountSecurityUpgradeTask;
using Session = KRTSavedAccountSecurityUpgradeSession;

namespace {

template <class T>
void put(Dictionary& d, const char* key, const std::optional<T>& value) {
    if (value) d[key] = Value(*value);
}

std::optional<std::string> string(const Value& d, std::string_view key) {
    const Value* v = d.find(key);
    return v && v->asString() ? std::optional<std::string>(*v->asString()) : std::nullopt;
}
std::int64_t integer(const Value& d, std::string_view key) {
    const Value* v = d.find(key);
    return v ? v->asInt64().value_or(0) : 0;
}
bool boolean(const Value& d, std::string_view key) {
    const Value* v = d.find(key);
    return v && v->asBool().value_or(false);
}
std::optional<outside::Date> date(const Value& d, std::string_view key) {
    const Value* v = d.find(key);
    return v ? v->asDate() : std::nullopt;
}
Value strings(const std::set<std::string>& set) {
    Value::Array a;
    for (const auto& s : set) a.emplace_back(s);
    return Value(std::move(a));
}
std::set<std::string> stringSet(const Value& d, std::string_view key) {
    std::set<std::string> out;
    const Value* v = d.find(key);
    if (!v || !v->asArray()) return out;
    for (const auto& e : *v->asArray()) {
        if (e.asString()) out.insert(*e.asString());
    }
    return out;
}

// The keys of a task's fields besides its status, all written afresh. A status this version
// does not know keeps every other key as it was read.
constexpr std::string_view kTaskKeys[] = {"account", "processingDevice", "generated", "session", "device", "trigger",
                                          "tags", "domain", "issues", "preferUserName", "userAgent", "proxied",
                                          "attempts", "lastAttempt", "completed", "changePasswordURL", "debugAccount",
                                          "protectionSpace"};
bool isTaskKey(std::string_view key) { return std::find(std::begin(kTaskKeys), std::end(kTaskKeys), key) != std::end(kTaskKeys); }

Value encodedProtectionSpace(const outside::marrowin::ProtectionSpace& space) {
    Dictionary d;
    d["host"] = Value(space.host);
    d["port"] = Value(static_cast<std::int64_t>(space.port));
    d["protocol"] = Value(space.protocol);
    d["realm"] = Value(space.realm);
    return Value(std::move(d));
}
std::optional<outside::marrowin::ProtectionSpace> protectionSpace(const Value& d, std::string_view key) {
    const Value* v = d.find(key);
    const auto host = v ? string(*v, "host") : std::nullopt;
    if (!host) return std::nullopt;
    outside::marrowin::ProtectionSpace space;
    space.host = *host;
    if (const auto port = v->find("port")) space.port = static_cast<int>(port->asInt64().value_or(space.port));
    space.protocol = string(*v, "protocol").value_or(space.protocol);
    space.realm = string(*v, "realm").value_or("");
    return space;
}

Value encodedTask(const Task& t) {
    Dictionary d;
    if (t.status().kind() == Task::Status::Kind::unrecognized) {
        // Everything but the fields this version writes stays as the newer version wrote it.
        for (const auto& [key, value] : t.status().rawDictionary())
            if (!isTaskKey(key)) d[key] = value;
    } else {
        d["status"] = Value(static_cast<std::int64_t>(t.status().kind()));
        if (t.status().error()) d["error"] = Value(t.status().error()->rawValue);
        put(d, "password", t.status().password());
    }
    d["account"] = Value(t.savedAccountUUID());
    put(d, "processingDevice", t.processingDeviceID());
    if (t.generatedPassword()) {
        const auto& g = *t.generatedPassword();
        Dictionary gd;
        gd["id"] = Value(g.uniqueIdentifier());
        put(gd, "password", g.password());
        gd["date"] = Value(g.generationDate());
        gd["type"] = Value(g.serviceIdentifierType());
        if (g.protectionSpace()) gd["protectionSpace"] = encodedProtectionSpace(*g.protectionSpace());
        put(gd, "name", g.displayName());
        gd["private"] = Value(g.wasGeneratedInPrivateBrowsingSession());
        d["generated"] = Value(std::move(gd));
    }
    d["session"] = Value(t.sessionID().uuidString());
    d["device"] = Value(t.deviceID());
    if (t.triggerEvent()) d["trigger"] = Value(t.triggerEvent()->rawValue());
    d["tags"] = strings(t.modelTags);
    put(d, "domain", t.domain());
    d["issues"] = Value(t.issueTypes());
    d["preferUserName"] = Value(t.preferShowingUserName());
    if (t.userAgent) d["userAgent"] = Value(static_cast<std::int64_t>(*t.userAgent));
    d["proxied"] = Value(t.wasPrivacyProxied);
    d["attempts"] = Value(t.attemptCount);
    put(d, "lastAttempt", t.lastAttemptedAt);
    put(d, "completed", t.completionDate());
    put(d, "changePasswordURL", t.wellKnownChangePasswordURL());
    if (t.isDebugAccountForAutomaticPasswordChange()) d["debugAccount"] = Value(true);
    if (t.protectionSpace()) d["protectionSpace"] = encodedProtectionSpace(*t.protectionSpace());
    return Value(std::move(d));
}

}  // namespace

outside::UUID sessionIdentifier(std::string_view recorded) {
    if (const auto id = outside::UUID::fromString(recorded)) return *id;
    // Older records named some sessions by other text (the browser's tool sessions by hex).
    // Such a session, and its tasks, are read rather than dropped, which would lose their
    // history and the attempts the request limit counts: they go by a name-based UUID (the
    // SHA-1 form, version 5) of that text, the same on every read and in every program, and
    // the session is written back under its record's own name.
    const auto digest = outside::crypto::sha1(outside::crypto::asBytes(recorded));
    outside::UUID::Bytes bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return outside::UUID(bytes);
}

namespace {

// A task's status from its record. A failure always carries its error: one whose record kept
// none (older versions could write such a failure) reads as a change that ended without a
// usable result (code 0), and a staged change without its password with an empty one, so that
// such records still load. A kind this version does not know keeps the whole record.
Task::Status decodedStatus(const Value& v) {
    using Status = Task::Status;
    using Kind = Status::Kind;
    const auto code = v.find("error") ? KRTAutomaticPasswordChangeErrorCode{integer(v, "error")}
                                      : KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::unusableResult};
    auto password = string(v, "password");
    switch (integer(v, "status")) {
    case static_cast<std::int64_t>(Kind::queued): return Status::queued();
    case static_cast<std::int64_t>(Kind::inProgress): return Status::inProgress(std::move(password));
    case static_cast<std::int64_t>(Kind::passwordChangeStagedInVaultring): return Status::passwordChangeStagedInVaultring(password.value_or(""));
    case static_cast<std::int64_t>(Kind::failureStagedInVaultring): return Status::failureStagedInVaultring(code, std::move(password));
    case static_cast<std::int64_t>(Kind::passwordFullyCommittedToVaultring): return Status::passwordFullyCommittedToVaultring();
    case static_cast<std::int64_t>(Kind::failureFullyCommittedToVaultring): return Status::failureFullyCommittedToVaultring(code, std::move(password));
    default: return Status::unrecognized(*v.asDictionary());
    }
}

}  // namespace

std::optional<Task> decodedTask(const Value& v, const outside::UUID& sessionID) {
    const auto account = string(v, "account");
    if (!v.asDictionary() || !account) return std::nullopt;
    Task t;
    t.savedAccountUUID_ = *account;
    t.processingDeviceID_ = string(v, "processingDevice");
    t.update(decodedStatus(v));
    if (const Value* g = v.find("generated"); g && g->asDictionary()) {
        KRTGeneratedPassword::Fields f;
        f.uniqueIdentifier = string(*g, "id").value_or("");
        f.password = string(*g, "password");
        f.generationDate = date(*g, "date").value_or(outside::Date{});
        f.serviceIdentifierType = integer(*g, "type");
        f.protectionSpace = protectionSpace(*g, "protectionSpace");
        f.displayName = string(*g, "name");
        f.wasGeneratedInPrivateBrowsingSession = boolean(*g, "private");
        t.generatedPassword_ = KRTGeneratedPassword::make(std::move(f));
    }
    // A task belongs to the session whose record holds it. Older browsers wrote their tool
    // sessions' one task with an empty session text: read by that text, such a task would name
    // a session that does not exist, and no write to it would find it.
    t.sessionID_ = sessionID;
    t.deviceID_ = string(v, "device").value_or("");
    if (v.find("trigger")) t.triggerEvent_ = Task::TriggerEvent::fromRawValue(integer(v, "trigger"));
    t.modelTags = stringSet(v, "tags");
    t.domain_ = string(v, "domain");
    t.issueTypes_ = static_cast<KRTPasswordWarningIssueTypes>(integer(v, "issues"));
    t.preferShowingUserName_ = boolean(v, "preferUserName");
    if (v.find("userAgent")) t.userAgent = integer(v, "userAgent") == 1 ? Task::UserAgent::mobile : Task::UserAgent::desktop;
    t.wasPrivacyProxied = boolean(v, "proxied");
    t.attemptCount = integer(v, "attempts");
    t.lastAttemptedAt = date(v, "lastAttempt");
    t.completionDate_ = date(v, "completed");
    t.wellKnownChangePasswordURL_ = string(v, "changePasswordURL");
    t.isDebugAccountForAutomaticPasswordChange_ = boolean(v, "debugAccount");
    t.protectionSpace_ = protectionSpace(v, "protectionSpace");
    return t;
}


Value encodedSession(const Session& s) {
    Dictionary d;
    d["id"] = Value(s.recordName());
    d["start"] = Value(s.startDate());
    d["key"] = Value(s.encryptionKey());
    d["device"] = Value(s.deviceID_);
    d["acknowledged"] = Value(s.isAcknowledged);
    d["skipped"] = strings(s.skippedAccountUUIDs);
    d["extended"] = Value(s.usesExtendedProcessing);
    Value::Array tasks;
    for (const auto& t : s.upgradeTasks()) tasks.push_back(encodedTask(t));
    d["tasks"] = Value(std::move(tasks));
    return Value(std::move(d));
}

std::shared_ptr<Session> decodedSession(const Value& v) {
    const auto id = string(v, "id");
    const auto start = date(v, "start");
    if (!v.asDictionary() || !id || !start) return nullptr;
    const Value* key = v.find("key");
    auto s = Session::make(sessionIdentifier(*id), key && key->asData() ? *key->asData() : outside::Data{}, *start, string(v, "device").value_or(""));
    s->isAcknowledged = boolean(v, "acknowledged");
    s->skippedAccountUUIDs = stringSet(v, "skipped");
    s->usesExtendedProcessing = boolean(v, "extended");
    if (!outside::UUID::fromString(*id)) s->olderRecordName_ = *id;
    if (const Value* tasks = v.find("tasks"); tasks && tasks->asArray()) {
        for (const auto& t : *tasks->asArray()) {
            if (auto task = decodedTask(t, s->id())) s->tasks_.push_back(std::move(*task));
        }
    }
    return s;
}

Value encodedSpentAttempts(const std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts>& spent) {
    Value::Array entries;
    for (const auto& e : spent) {
        Dictionary d;
        d["lastAttempt"] = Value(e.lastAttemptedAt);
        d["attempts"] = Value(e.attemptCount);
        entries.emplace_back(std::move(d));
    }
    return Value(std::move(entries));
}

std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts> decodedSpentAttempts(const Value& value) {
    std::vector<KRTSavedAccountSecurityUpgradeSpentAttempts> out;
    if (!value.asArray()) return out;
    for (const auto& e : *value.asArray()) {
        const auto at = date(e, "lastAttempt");
        const auto attempts = integer(e, "attempts");
        if (at && attempts > 0) out.push_back({*at, attempts});
    }
    return out;
}
