/*
 * Answers which installed extensions fit a dictionary of attributes, either once or as a session
 * that is told again when the answer changes. Records come from the application registry and
 * objectFor() turns each into one lasting object. A session is stored under a token and report()
 * does its work on queue_: it copies the session, matches, compares the identifiers with the last
 * report and calls the handler. setUserElection() writes first and then queues the same report()
 * for the open sessions. mutex_ guards sessions, objects and the failure, and is released around
 * matching and handlers, because objectFor() takes it itself.
 */
#include "Outside/Desktop/ExtensionRegistry.h"

#include <algorithm>

#include "Outside/Desktop/ApplicationRegistry.h"

namespace outside::desktop {
namespace {

std::mutex& extensionsMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ExtensionRegistry>& sharedSlot() {
    static std::shared_ptr<ExtensionRegistry> slot;
    return slot;
}

std::vector<std::string> identifiers(const std::vector<ExtensionPtr>& extensions) {
    std::vector<std::string> ids;
    ids.reserve(extensions.size());
    for (const auto& e : extensions) ids.push_back(e->identifier());
    return ids;
}

}  // namespace

// Needs a shared_ptr owner, as make() gives: the queued reports hold weak_from_this(), which is
// empty without one, and would then do nothing.
ExtensionRegistry::ExtensionRegistry(std::shared_ptr<ApplicationRegistry> applications)
    : applications_(std::move(applications)),
      queue_(dispatch::Queue::makeSerial("outside.desktop.ExtensionRegistry")) {}

std::shared_ptr<ExtensionRegistry> ExtensionRegistry::make(std::shared_ptr<ApplicationRegistry> applications) {
    return std::make_shared<ExtensionRegistry>(std::move(applications));
}

std::shared_ptr<ExtensionRegistry> ExtensionRegistry::shared() {
    auto applications = ApplicationRegistry::shared();
    std::lock_guard lock(extensionsMutex());
    auto& slot = sharedSlot();
    // A registry built over another application registry is replaced here. Queued reports hold the
    // old one only weakly, so its sessions go on only while somebody else keeps it.
    if (!slot || slot->applications_ != applications) slot = make(std::move(applications));
    return slot;
}

void ExtensionRegistry::setShared(std::shared_ptr<ExtensionRegistry> registry) {
    // The application registry goes first: shared() compares the two and would otherwise replace
    // the registry set here. Null only clears the slot, and the next shared() fills it again.
    if (registry) ApplicationRegistry::setShared(registry->applications_);
    std::lock_guard lock(extensionsMutex());
    sharedSlot() = std::move(registry);
}

ExtensionPtr ExtensionRegistry::objectFor(const BundleRecord& record) {
    // Keyed by the installed copy (its manifest and bundle identifier), not by the bundle
    // identifier alone: two copies that share one must never come back as one object.
    std::lock_guard lock(mutex_);
    // A new key gives a null slot, filled once; later calls return that object and do not look at
    // the rest of the record. mutex_ is held while the application registry is asked, so nothing
    // called from there may come back into this registry.
    auto& slot = objects_[{record.bundleURL.string(), record.bundleIdentifier}];
    if (!slot) slot = std::make_shared<Extension>(record, applications_->containingApplication(record), weak_from_this());
    return slot;
}

std::vector<ExtensionPtr> ExtensionRegistry::match(const Value::Dictionary& attributes) {
    std::vector<ExtensionPtr> found;
    auto point = attributes.find(kExtensionPointKey);
    // A missing or non-text extension point matches nothing; it is not an error.
    if (point == attributes.end() || !point->second.asString()) return found;
    const Value::Array* platforms = nullptr;
    if (auto p = attributes.find(kPlatformsKey); p != attributes.end()) platforms = p->second.asArray();
    bool electedOnly = false;
    if (auto e = attributes.find(kUserElectionKey); e != attributes.end()) {
        electedOnly = e->second.asString() && *e->second.asString() == "1";
    }
    // The records are read in place; one is copied only into the object made for it the first
    // time it matches.
    for (const auto* record : applications_->extensionRecordsForPoint(*point->second.asString())) {
        // An empty platform array excludes every record, while an absent one filters nothing. With
        // platforms {1, 2}, a record of platform 3 is skipped.
        if (platforms && std::none_of(platforms->begin(), platforms->end(),
                                      [&](const Value& v) { return v.asInt64() == record->platform; })) {
            continue;
        }
        if (electedOnly && !applications_->isExtensionElected(record->bundleIdentifier)) continue;
        found.push_back(objectFor(*record));
    }
    return found;
}

ExtensionPtr ExtensionRegistry::extensionWithIdentifier(std::string_view bundleIdentifier) {
    {
        // Released before objectFor(), which locks the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        if (failure_) return nullptr;
    }
    auto record = applications_->recordForBundleIdentifier(bundleIdentifier);
    if (!record || record->kind != BundleRecordKind::ApplicationExtension) return nullptr;
    return objectFor(*record);
}

Result<std::vector<ExtensionPtr>> ExtensionRegistry::findExtensions(const Value::Dictionary& attributes) {
    {
        std::lock_guard lock(mutex_);
        if (failure_) return *failure_;
    }
    return match(attributes);
}

ExtensionRegistry::Token ExtensionRegistry::beginMatchingExtensions(Value::Dictionary attributes, MatchHandler handler) {
    Token token;
    {
        std::lock_guard lock(mutex_);
        token = nextToken_++;
        // The session is stored before its report is queued, since report() drops a token it
        // cannot find. The handler sits in a shared_ptr so that a report can still call it after
        // the session is erased.
        sessions_.emplace(token, Session{std::move(attributes), std::make_shared<MatchHandler>(std::move(handler)), std::nullopt});
    }
    queue_->async([weak = weak_from_this(), token] {
        if (auto self = weak.lock()) self->report(token);
    });
    return token;
}

void ExtensionRegistry::endMatchingExtensions(Token token) {
    std::lock_guard lock(mutex_);
    sessions_.erase(token);
}

std::size_t ExtensionRegistry::activeMatchingSessionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

// On queue_: reports the session's set when it is the first report or the set changed.
void ExtensionRegistry::report(Token token) {
    Value::Dictionary attributes;
    std::optional<Error> failure;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(token);
        if (it == sessions_.end()) return;
        attributes = it->second.attributes;
        failure = failure_;
    }
    auto found = failure ? std::vector<ExtensionPtr>{} : match(attributes);
    std::shared_ptr<MatchHandler> handler;
    {
        // Looked up again because the session may have been ended while the match ran without the
        // lock.
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(token);
        if (it == sessions_.end()) return;
        auto ids = identifiers(found);
        // Compared by identifier and in order. The first report passes even when nothing was
        // found, since an unset lastReported differs from an empty list.
        if (!failure && it->second.lastReported == ids) return;
        // A failure forgets the last set, so the next successful match is reported even if it
        // equals the one before the failure.
        it->second.lastReported = failure ? std::nullopt : std::optional(std::move(ids));
        handler = it->second.handler;
    }
    // Outside the lock: a handler may end its own session or start another.
    (*handler)(std::move(found), std::move(failure));
}

Status ExtensionRegistry::setUserElection(const Extension& extension, std::int64_t election) {
    if (auto written = applications_->setExtensionElection(extension.identifier(), election); !written.ok()) return written;
    std::vector<Token> tokens;
    {
        std::lock_guard lock(mutex_);
        // Takes all sessions, affected or not; report() silences those whose set stayed the same.
        // A session begun later has its own first report, which already sees the written election.
        for (const auto& [token, session] : sessions_) tokens.push_back(token);
    }
    queue_->async([weak = weak_from_this(), tokens] {
        auto self = weak.lock();
        if (!self) return;
        for (auto token : tokens) self->report(token);
    });
    return {};
}

void ExtensionRegistry::setFailureForTesting(std::optional<Error> error) {
    // Queues no report: an open session hears of the failure, or of its end, at its next report.
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

}  // namespace outside::desktop
