#include "Lockwell/Model/GroupAccountSync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace outside::lockwell {

using sealedrecords::SharedGroups;

namespace {

constexpr const char* kErrorDomain = "com.zantic.Lockwell.GroupAccountSync";
enum Code : std::int64_t { storeTimedOut = 1, storeRefused = 2, badState = 3, passBusy = 4 };
constexpr std::size_t kMaxStateBytes = 64u << 20;
constexpr std::size_t kMaxRecordBytes = 1u << 20;

Error failure(Code code, std::string description) { return Error::withDescription(kErrorDomain, code, std::move(description)); }

// Runs one of the store's asynchronous calls and waits for its completion, bounded.
template <typename T>
Result<T> awaitStore(std::chrono::milliseconds timeout, const std::function<void(std::function<void(T)>)>& start) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    start([promise](T value) { promise->set_value(std::move(value)); });
    if (future.wait_for(timeout) != std::future_status::ready) return failure(storeTimedOut, "the account store did not answer in time");
    return future.get();
}

// The fields of one shared account as they travel.
struct Shared {
    std::uint64_t revision = 0;
    std::string contributor;
    std::string user;
    std::string password;
    std::vector<std::string> sites;
    std::string title;
    std::string notes;
};

crypto::SecureBytes seal(const Shared& s) {
    Value::Array sites;
    for (const auto& site : s.sites) sites.emplace_back(site);
    Value::Dictionary d{{"revision", s.revision}, {"contributor", s.contributor}, {"user", s.user}, {"password", s.password},
                        {"sites", std::move(sites)},  {"title", s.title},             {"notes", s.notes}};
    auto text = json::encode(Value(std::move(d)));
    return text ? crypto::SecureBytes(text->begin(), text->end()) : crypto::SecureBytes();
}

std::optional<Shared> open(const crypto::SecureBytes& bytes) {
    if (bytes.size() > kMaxRecordBytes) return std::nullopt;
    auto value = json::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value || !value->isDictionary()) return std::nullopt;
    Shared s;
    auto text = [&](const char* key, std::string& into) {
        auto v = value->find(key);
        if (!v || !v->asString()) return false;
        into = *v->asString();
        return true;
    };
    auto revision = value->find("revision");
    auto sites = value->find("sites");
    if (!revision || !revision->asUInt64() || !sites || !sites->asArray()) return std::nullopt;
    s.revision = *revision->asUInt64();
    for (const auto& site : *sites->asArray()) {
        if (!site.asString()) return std::nullopt;
        s.sites.push_back(*site.asString());
    }
    if (s.sites.empty()) return std::nullopt;
    if (!text("contributor", s.contributor) || !text("user", s.user) || !text("password", s.password) || !text("title", s.title) ||
        !text("notes", s.notes)) {
        return std::nullopt;
    }
    return s;
}

Shared sharedOf(const KRTSavedAccount& a, const std::string& handle, std::uint64_t revision) {
    return {revision,
            a.originalContributorParticipantID().value_or(handle),
            a.user().value_or(""),
            a.password().value_or(""),
            a.sites(),
            a.customTitle().value_or(""),
            a.notesEntry().value_or("")};
}

// Takes `account` out of the store; fails when it is still there after (a write the store
// refused), so that the pass keeps what it knows of it and tries again.
Status removeFromStore(KRTSavedAccountStore& store, const KRTSavedAccountPtr& account, std::chrono::milliseconds timeout) {
    auto removed = awaitStore<bool>(timeout, [&](auto done) { store.removeCredentialTypes(account->credentialTypes(), account, [done] { done(true); }); });
    if (!removed) return removed.error();
    auto left = store.savedAccountForUniqueIdentifier(account->uniqueIdentifier());
    if (left && !left->isRecentlyDeleted() && left->sharedGroupID() == account->sharedGroupID())
        return failure(storeRefused, "the account store kept a shared account that was to go");
    return {};
}

}  // namespace

GroupAccountSync::GroupAccountSync(Options options) : options_(std::move(options)) {}

namespace {

// The state file's lock, held for one pass: the app and the command line of one profile take
// turns. Waits at most `timeout`.
class PassLock {
public:
    static Result<PassLock> take(const std::filesystem::path& stateFile, std::chrono::milliseconds timeout) {
        std::error_code ignored;
        std::filesystem::create_directories(stateFile.parent_path(), ignored);
        auto path = stateFile;
        path += ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return posixError(errno, "open", path);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                auto error = posixError(errno, "flock", path);
                ::close(fd);
                return error;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return failure(passBusy, "another program kept the shared accounts busy");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return PassLock(fd);
    }
    PassLock(PassLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    PassLock& operator=(PassLock&&) = delete;
    ~PassLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    explicit PassLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace

std::filesystem::path GroupAccountSync::stateFileFor(const std::filesystem::path& storeDirectory) {
    auto name = storeDirectory.filename();
    if (name.empty()) name = storeDirectory.parent_path().filename();
    return storeDirectory.lexically_normal().parent_path() / (name.string() + "-shared-accounts.json");
}

Status GroupAccountSync::synchronize() {
    auto lock = PassLock::take(options_.stateFile, options_.timeout);
    if (!lock) return lock.error();
    // Another program of this profile may have passed since: its state is the one to go on.
    loaded_ = false;
    if (auto loaded = loadState(); !loaded) return loaded;
    // The state may name copies another program of this profile brought in since this store
    // last looked at the file: the store reads them first, so that they are found, not added again.
    auto looked = awaitStore<bool>(options_.timeout, [&](auto done) { options_.store->loadChangesMadeElsewhere([done] { done(true); }); });
    if (!looked) return looked.error();
    auto groups = options_.groups->groups();
    if (!groups) return groups.error();
    std::set<std::string> current;
    for (const auto& group : *groups) {
        current.insert(group.id);
        auto done = synchronizeGroup(group, state_[group.id]);
        if (auto saved = saveState(); !saved) return saved;
        if (!done) return done;
    }
    std::vector<std::string> gone;
    for (const auto& [id, entries] : state_) {
        if (!current.count(id)) gone.push_back(id);
    }
    for (const auto& id : gone) {
        if (auto forgotten = forgetGroup(id); !forgotten) return forgotten;
        state_.erase(id);
        if (auto saved = saveState(); !saved) return saved;
    }
    return {};
}

Status GroupAccountSync::synchronizeGroup(const SharedGroups::Group& group, std::map<std::string, Entry>& entries) {
    auto& store = *options_.store;
    const auto timeout = options_.timeout;
    bool mayWrite = group.isOwner;
    for (const auto& m : group.members) {
        if (m.handle == options_.handle && m.permission != SharedGroups::Permission::readOnly) mayWrite = true;
    }
    auto records = options_.groups->fetchRecords(group.id);
    if (!records) return records.error();

    // The server's side first: new and changed records come in, a batch of them in each store
    // write (one transaction). A batch the store could not write leaves nothing behind and ends
    // the pass; an account it refused is reported and tried again at the next pass.
    std::set<std::string> onServer;
    std::set<std::string> claimed;  // the copies the entries name
    for (const auto& [name, entry] : entries) claimed.insert(entry.account);
    // Another member's copies in the group as the pass found them, by contributor and user, made
    // when first needed: one walk of the store, not one a record (copies the pass writes are
    // not among them, so none is taken for another record's).
    std::optional<std::map<std::pair<std::string, std::string>, std::vector<KRTSavedAccountPtr>>> othersCopies;
    const auto unclaimedCopy = [&](const std::string& contributor, const Shared& s) -> KRTSavedAccountPtr {
        if (!othersCopies) {
            othersCopies.emplace();
            for (const auto& a : store.savedAccountsForGroupID({group.id})) {
                if (const auto& by = a->originalContributorParticipantID(); by && !by->empty())
                    (*othersCopies)[{*by, a->user().value_or("")}].push_back(a);
            }
        }
        auto found = othersCopies->find({contributor, s.user});
        if (found == othersCopies->end()) return nullptr;
        for (const auto& a : found->second) {
            if (claimed.count(a->uniqueIdentifier())) continue;
            const auto& sites = a->sites();
            if (std::any_of(s.sites.begin(), s.sites.end(), [&](const auto& site) { return std::find(sites.begin(), sites.end(), site) != sites.end(); }))
                return a;
        }
        return nullptr;
    };
    std::vector<KRTSavedAccountStore::AccountWrite> writes;
    std::vector<std::pair<std::string, std::uint64_t>> brought;  // each write's record name and revision
    std::optional<Error> refused;
    auto writeBatch = [&]() -> Status {
        if (writes.empty()) return {};
        auto batch = std::exchange(writes, {});
        auto names = std::exchange(brought, {});
        auto answers = awaitStore<Result<KRTSavedAccountStore::AccountWriteAnswers>>(
            timeout, [&](auto done) { store.writeSavedAccounts(std::move(batch), done); });
        if (!answers) return answers.error();
        if (!*answers) return answers->error();
        for (std::size_t k = 0; k < names.size(); ++k) {
            const auto& answer = (**answers)[k];
            if (!answer) {
                KRTLog::vorerodid().error("The account store refused a shared account: {}", {log::Pub(answer.error().localizedDescription())});
                if (!refused) refused = answer.error();
                continue;
            }
            entries[names[k].first] = {(*answer)->uniqueIdentifier(), (*answer)->revision(), names[k].second};
        }
        return {};
    };
    for (const auto& record : *records) {
        if (record.name.rfind("account.", 0) != 0) continue;
        onServer.insert(record.name);
        auto shared = open(record.plaintext);
        if (!shared) {
            KRTLog::vorerodid().error("Skipped an unreadable shared account in a group", {});
            continue;
        }
        auto known = entries.find(record.name);
        if (known != entries.end() && known->second.recordRevision == shared->revision) continue;
        KRTSavedAccountPtr account = known != entries.end() ? store.savedAccountForUniqueIdentifier(known->second.account) : nullptr;
        if (account && account->isRecentlyDeleted()) account = nullptr;
        if (!account && known == entries.end()) {
            // A record named after one of this person's own accounts of the group is that account.
            auto own = store.savedAccountForUniqueIdentifier(record.name.substr(std::string("account.").size()));
            if (own && own->sharedGroupID() == KRTSavedAccount::GroupID{group.id}) account = own;
        }
        const std::string contributor = shared->contributor == options_.handle ? std::string() : shared->contributor;
        if (!account && !contributor.empty()) {
            // A copy of this record already in the group that the state lost track of (a
            // removal the store refused, another program's pass) is that copy, not a new one.
            account = unclaimedCopy(contributor, *shared);
        }
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->user = shared->user;
        request->password = shared->password;
        request->sites = shared->sites;
        request->customTitle = shared->title;
        request->notesEntry = shared->notes;
        request->originalContributorParticipantID = contributor;
        KRTSavedAccountStore::AccountWrite write{.change = request};
        if (account) claimed.insert(account->uniqueIdentifier());
        if (!account) {
            // A new copy is written whole, its contributor with it; the request adds what a new
            // login does not carry (its other sites).
            write.login = KRTSavedAccountStore::NewLogin{.user = shared->user,
                                                         .password = shared->password,
                                                         .userTypedSite = shared->sites.front(),
                                                         .customTitle = shared->title,
                                                         .notesEntry = shared->notes,
                                                         .groupID = group.id,
                                                         .originalContributorParticipantID = contributor};
        } else {
            request->setSavedAccount(account);
            if (!request->hasChanges()) {
                entries[record.name] = {account->uniqueIdentifier(), account->revision(), shared->revision};
                continue;
            }
        }
        writes.push_back(std::move(write));
        brought.emplace_back(record.name, shared->revision);
        if (writes.size() >= std::max<std::size_t>(options_.accountsPerStoreWrite, 1)) {
            if (auto done = writeBatch(); !done) return done;
        }
    }
    if (auto done = writeBatch(); !done) return done;
    if (refused) return *refused;

    // A copy whose record is gone goes too; this person's own account is sealed again below.
    for (auto it = entries.begin(); it != entries.end();) {
        if (onServer.count(it->first)) {
            ++it;
            continue;
        }
        auto account = store.savedAccountForUniqueIdentifier(it->second.account);
        if (account && !account->isCurrentUserOriginalContributor() && account->sharedGroupID() == KRTSavedAccount::GroupID{group.id}) {
            if (auto removed = removeFromStore(store, account, timeout); !removed) return removed;
        }
        it = entries.erase(it);
    }
    if (!mayWrite) return {};

    // An account of the group deleted here, or moved out of it, takes its record away (a record
    // that moved on the server since came back above: the server's version wins).
    std::vector<std::string> deletions;
    for (const auto& [name, entry] : entries) {
        auto account = store.savedAccountForUniqueIdentifier(entry.account);
        if (!account || account->isRecentlyDeleted() || account->sharedGroupID() != KRTSavedAccount::GroupID{group.id}) {
            deletions.push_back(name);
        }
    }
    if (!deletions.empty()) {
        if (auto deleted = options_.groups->deleteRecords(group.id, deletions); !deleted) return deleted;
        for (const auto& name : deletions) entries.erase(name);
    }

    // This side: what changed here, or came into the group, goes out.
    std::map<std::string, std::string> recordOfAccount;
    for (const auto& [name, entry] : entries) recordOfAccount[entry.account] = name;
    std::vector<SharedGroups::Record> out;
    std::vector<std::pair<std::string, Entry>> written;
    for (const auto& account : store.savedAccountsForGroupID({group.id})) {
        if (account->isRecentlyDeleted() || !account->hasPasswordCredential() || account->sites().empty()) continue;
        auto known = recordOfAccount.find(account->uniqueIdentifier());
        std::string name;
        std::uint64_t revision = 1;
        if (known != recordOfAccount.end()) {
            const auto& entry = entries.at(known->second);
            if (entry.accountRevision == account->revision()) continue;
            name = known->second;
            revision = entry.recordRevision + 1;
        } else {
            if (!account->isCurrentUserOriginalContributor()) continue;  // another's copy the server no longer has
            name = SharedGroups::accountRecordName(account->uniqueIdentifier());
        }
        out.push_back({name, seal(sharedOf(*account, options_.handle, revision))});
        written.push_back({name, {account->uniqueIdentifier(), account->revision(), revision}});
    }
    if (out.empty()) return {};
    if (auto saved = options_.groups->saveRecords(group.id, out); !saved) return saved;
    for (auto& [name, entry] : written) entries[name] = entry;
    return {};
}

Status GroupAccountSync::forgetGroup(const std::string& groupID) {
    auto& store = *options_.store;
    for (const auto& account : store.savedAccountsForGroupID({groupID})) {
        if (account->isCurrentUserOriginalContributor()) continue;
        if (auto removed = removeFromStore(store, account, options_.timeout); !removed) return removed;
    }
    auto moved = awaitStore<bool>(options_.timeout, [&](auto done) {
        store.moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(groupID, true, done);
    });
    if (!moved) return moved.error();
    if (!*moved) return failure(storeRefused, "the account store kept the accounts of a group left");
    return {};
}

Status GroupAccountSync::loadState() {
    if (loaded_) return {};
    auto bytes = readFile(options_.stateFile, kMaxStateBytes);
    if (!bytes) {
        if (bytes.error().is(kPOSIXErrorDomain, ENOENT)) {
            loaded_ = true;
            return {};
        }
        return bytes.error();
    }
    auto value = json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value || !value->asDictionary()) return failure(badState, "the shared accounts' state file cannot be read");
    State state;
    for (const auto& [group, entries] : *value->asDictionary()) {
        if (!entries.asDictionary()) return failure(badState, "the shared accounts' state file cannot be read");
        for (const auto& [name, e] : *entries.asDictionary()) {
            auto account = e.find("account");
            auto accountRevision = e.find("accountRevision");
            auto recordRevision = e.find("recordRevision");
            if (!account || !account->asString() || !accountRevision || !accountRevision->asUInt64() || !recordRevision ||
                !recordRevision->asUInt64()) {
                return failure(badState, "the shared accounts' state file cannot be read");
            }
            state[group][name] = {*account->asString(), *accountRevision->asUInt64(), *recordRevision->asUInt64()};
        }
    }
    state_ = std::move(state);
    loaded_ = true;
    return {};
}

Status GroupAccountSync::saveState() const {
    Value::Dictionary groups;
    for (const auto& [group, entries] : state_) {
        Value::Dictionary d;
        for (const auto& [name, e] : entries) {
            d[name] = Value::Dictionary{{"account", e.account}, {"accountRevision", e.accountRevision}, {"recordRevision", e.recordRevision}};
        }
        groups[group] = std::move(d);
    }
    auto text = json::encode(Value(std::move(groups)));
    if (!text) return text.error();
    return writeFileAtomically(options_.stateFile, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

}  // namespace outside::lockwell
