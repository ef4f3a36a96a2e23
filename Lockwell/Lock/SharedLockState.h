// The lock state of the password manager's two processes (the app, "Tallykeep", and its
// menu-bar extra, "TallykeepMenuBarExtra") kept in step: one per lock policy enforcer, when
// shared lock state is enabled.
//
// The processes exchange name-only system-wide notifications ("TallykeepLockStateRequest:",
// "TallykeepLockStateResponse:", "TallykeepWindowStateRequest:", "TallykeepWindowStateResponse:",
// each followed by the poster's process name) and pass the values through two one-byte items of
// the secure item store in the access group "com.zantic.Tallykeep.LocalState" (accounts
// "LockState" and "WindowState"). A request unanswered within one second, and an answer written
// before the request went out, count as locked.
//
// What arrives is advisory. A notification carries nothing and anyone may post one, so the
// enforcer never unlocks on the other process's word (the process that shows secrets decides,
// after its own authentication); it only locks on it, or keeps an unlocked process unlocked.
// An answer to a request that cannot be read or decoded counts as locked.
//
// Queue contract: its state lives on its own serial queue; the enforcer's callbacks are called
// on the main queue; every operation may be called from any thread and returns at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Vaultring/CallerIdentity.h"

namespace outside::vaultring {
class Vaultring;
}

inline constexpr const char* kSharedLockStateAccessGroup = "com.zantic.Tallykeep.LocalState";
inline constexpr const char* kEnableSharedLockStateKey = "EnableTallykeepSharedLockState";

// How a process reaches the other one; the defaults are the system's own.
struct SharedLockStateEnvironment {
    std::string processName;
    // Posts a name system-wide; observes one (the handler may run on any thread).
    std::function<void(const std::string& name)> post;
    std::function<outside::Subscription(const std::string& name, std::function<void()> handler)> observe;
    // The store holding the two items (opened on first use), and who this process is to it.
    std::function<outside::Result<std::shared_ptr<outside::vaultring::Vaultring>>()> openStore;
    outside::vaultring::CallerIdentity caller;

    static SharedLockStateEnvironment system();
};

class SharedLockState : public std::enable_shared_from_this<SharedLockState> {
public:
    static const std::set<std::string>& sharedLockStateProcessNames();
    // "EnableTallykeepSharedLockState" (absent: true) and the menu-bar extra (absent: false) in
    // the password manager's defaults, and a process that takes part.
    static bool isSharedLockStateEnabled(const std::string& processName);

    using UpdateCallback = std::function<void(bool isLocked, bool isResponseToRequest)>;
    using ReadCallback = std::function<bool()>;

    static std::shared_ptr<SharedLockState> make(SharedLockStateEnvironment environment);
    ~SharedLockState();

    // Sets the enforcer's three callbacks (run on the main queue), then asks for the lock state.
    void connect(UpdateCallback updateLockState, ReadCallback readCurrentLockState, ReadCallback readCurrentWindowState);
    void requestState(bool isWindowState);
    void postLockStateResponse(bool isLocked);
    void postWindowStateResponse(bool hasActiveKeyWindow);

    const std::string& processName() const { return environment_.processName; }

private:
    explicit SharedLockState(SharedLockStateEnvironment environment);
    void start();
    void answerRequest(bool isWindowState);
    void handleStateResponse(bool isWindowState);
    void postResponse(const char* account, unsigned char value, const char* prefix);
    void writeLocalStateItem(const std::string& account, unsigned char value);
    void report(bool isLocked, bool isResponseToRequest);
    outside::Result<std::shared_ptr<outside::vaultring::Vaultring>> store();

    SharedLockStateEnvironment environment_;
    outside::dispatch::QueuePtr queue_;
    // On queue_ only.
    UpdateCallback updateLockStateCallback_;
    ReadCallback readCurrentLockStateCallback_;
    ReadCallback readCurrentWindowStateCallback_;
    std::optional<outside::Date> lastRequestTimestamp_;
    std::uint64_t requestGeneration_ = 0;  // a wait ends early when it has moved on
    std::shared_ptr<outside::vaultring::Vaultring> store_;
    std::vector<outside::Subscription> observers_;
    outside::Subscription willTerminateObserver_;
};
