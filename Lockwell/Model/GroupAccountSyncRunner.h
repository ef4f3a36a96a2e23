// Runs GroupAccountSync passes for a running program: on a thread of its own, one pass at a
// time, when asked (debounced) and at a bounded interval so that other members' changes arrive.
//
// A request made while a pass runs makes one more pass after it, however many came. A pass
// that fails is logged by its error's kind (domain and code: never a field or a secret) and
// counted; nothing retries it at once, the next request or the interval does. stop() (and the
// destructor) ends the thread: it wakes it, lets a running pass end (each of its waits is
// bounded) and joins it.
//
// The triggers the password manager uses are here too, so that they are tested with the
// runner: a change of the saved accounts of a group (an account moved into a group, or one of a
// group's accounts changed or deleted; the runner compares the group accounts' identifiers and
// revisions, so a pass's own writes ask for at most one more pass) and every change made
// through the group manager (RecordServerSharingGroups::didChange()).
//
// A pass of startForProfile() refreshes the groups first: when they or the invitations differ
// from what the process read last (other members' changes: a new group or invitation, members
// added or removed, a new name), the connection's didReceiveChanges() tells the groups
// provider. Nothing here listens to it, so the news starts no pass of its own; the accounts the
// pass writes ask for at most one more, which finds nothing new.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Subscription.h"

class KRTSavedAccountStore;

namespace outside::lockwell {

class RecordServerSharingGroups;

class GroupAccountSyncRunner {
public:
    // The interval between passes while nothing asks for one: "GroupsSyncInterval" (seconds) in
    // the password manager's defaults domain, else kDefaultInterval; kept within
    // [kShortestInterval, kLongestInterval].
    static constexpr const char* kIntervalKey = "GroupsSyncInterval";
    static constexpr std::chrono::seconds kDefaultInterval{30};
    static constexpr std::chrono::seconds kShortestInterval{5};
    static constexpr std::chrono::seconds kLongestInterval{24 * 3600};
    static std::chrono::milliseconds intervalSetting();

    struct Options {
        // One pass; its error, if any, is reported by kind.
        std::function<Status()> pass;
        // How long a request waits for more before its pass starts.
        std::chrono::milliseconds debounce{500};
        // The time between passes when nothing asks for one; zero: only when asked.
        std::chrono::milliseconds interval{kDefaultInterval};
        // Called on the runner's thread after each pass, with its error when it failed.
        std::function<void(const std::optional<Error>&)> afterPass;
    };

    explicit GroupAccountSyncRunner(Options options);
    ~GroupAccountSyncRunner();
    GroupAccountSyncRunner(const GroupAccountSyncRunner&) = delete;
    GroupAccountSyncRunner& operator=(const GroupAccountSyncRunner&) = delete;

    // Asks for a pass; returns at once.
    void request();
    // Ends the thread after a running pass; later requests do nothing.
    void stop();

    // Asks for a pass whenever the saved accounts of a group change in `store`.
    void watchStore(const std::shared_ptr<KRTSavedAccountStore>& store);
    // Asks for a pass after every change made through the group manager.
    void watchGroupChanges();

    struct Counts {
        std::uint64_t passes = 0;
        std::uint64_t failures = 0;
        // "domain code" of the last failure.
        std::string lastFailureKind;
    };
    Counts counts() const;

    // The runner the password manager starts for a connected profile: a pass reads the groups
    // (so an owner delivers keys and acts on departures) and then synchronizes the store's
    // group accounts, with the profile's state file. Asks for a first pass at once.
    static std::unique_ptr<GroupAccountSyncRunner> startForProfile(std::shared_ptr<KRTSavedAccountStore> store,
                                                                   std::shared_ptr<RecordServerSharingGroups> connection,
                                                                   std::filesystem::path stateFile,
                                                                   std::chrono::milliseconds interval = intervalSetting());

    // "domain code" of an error, as passes are logged.
    static std::string kindOf(const Error& error);

private:
    void run();
    std::vector<std::string> groupAccountsFingerprint() const;

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point requestedAt_{};
    Counts counts_;
    std::weak_ptr<KRTSavedAccountStore> store_;
    std::vector<std::string> lastFingerprint_;
    std::vector<Subscription> subscriptions_;
    std::thread thread_;
};

}  // namespace outside::lockwell
