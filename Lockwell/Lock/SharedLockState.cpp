/*
 * Lets two processes of the password manager tell each other whether they are locked and whether
 * they have an active key window. A notification only signals that something happened; the value
 * itself travels as one byte in a vaultring item that both can reach. A request is posted under
 * the asker's name, the other process writes its item and posts a response, and the asker then
 * reads the item and reports through the callback given to connect. The mutable state is confined
 * to one serial queue, while the callbacks into the app run on the main queue. Silence or an
 * unreadable answer to a request counts as locked.
 */
#include "Lockwell/Lock/SharedLockState.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Vaultring/VaultringError.h"

namespace {

const outside::log::Handle& sharedLockStateLog() {
    static const outside::log::Handle handle("com.zantic.Lockwell", "Main");
    return handle;
}

// The sender's process name completes each of these, as in "TallykeepLockStateRequest:Tallykeep",
// so a listener chooses whom it hears by the name it observes.
constexpr const char* kLockStateRequest = "TallykeepLockStateRequest:";
constexpr const char* kLockStateResponse = "TallykeepLockStateResponse:";
constexpr const char* kWindowStateRequest = "TallykeepWindowStateRequest:";
constexpr const char* kWindowStateResponse = "TallykeepWindowStateResponse:";
constexpr const char* kLockStateAccount = "LockState";
constexpr const char* kWindowStateAccount = "WindowState";
constexpr double kResponseWait = 1.0;  // seconds; also how fresh an announcement must be

// Must name the same account, access group and synchronizable flag as the item built in
// writeLocalStateItem, or reads and updates would miss it.
outside::vaultring::VaultringQuery localStateQuery(const std::string& account) {
    outside::vaultring::VaultringQuery query;
    query.account = account;
    query.accessGroup = kSharedLockStateAccessGroup;
    query.synchronizable = false;
    return query;
}

}  // namespace

SharedLockStateEnvironment SharedLockStateEnvironment::system() {
    SharedLockStateEnvironment environment;
    environment.processName = KRTProcessInfo::processName();
    environment.post = [](const std::string& name) { outside::ipc::SystemNotificationCenter::shared().post(name); };
    environment.observe = [](const std::string& name, std::function<void()> handler) {
        auto& center = outside::ipc::SystemNotificationCenter::shared();
        // The handler runs on a global queue, so whoever observes must move to its own queue
        // before touching its state.
        const auto token = center.addObserver(name, outside::dispatch::Queue::global(),
                                              [handler = std::move(handler)](const std::string&) { handler(); });
        // Captures just the token, so ending the subscription needs nothing else to be still
        // alive.
        return outside::Subscription([token] { outside::ipc::SystemNotificationCenter::shared().removeObserver(token); });
    };
    environment.openStore = [] {
        return outside::vaultring::Vaultring::open({outside::vaultring::Vaultring::defaultDirectory(), true});
    };
    environment.caller = outside::vaultring::CallerIdentity::currentProcess();
    return environment;
}

const std::set<std::string>& SharedLockState::sharedLockStateProcessNames() {
    static const std::set<std::string> names{"Tallykeep", "TallykeepMenuBarExtra"};
    return names;
}

// All three conditions must hold. They are evaluated anew for each request and each answer, so a
// setting changed in between counts from the next one on.
bool SharedLockState::isSharedLockStateEnabled(const std::string& processName) {
    const auto defaults = vx_defaults();
    return lumora_boolForKey(*defaults, kEnableSharedLockStateKey, true) &&
           lumora_boolForKey(*defaults, KRTTallykeepEnableMenuBarExtraKey, false) &&
           sharedLockStateProcessNames().count(processName) > 0;
}

std::shared_ptr<SharedLockState> SharedLockState::make(SharedLockStateEnvironment environment) {
    std::shared_ptr<SharedLockState> state(new SharedLockState(std::move(environment)));
    // Must follow the construction of the shared pointer: start takes a weak reference to the
    // state, which would be empty inside the constructor.
    state->start();
    return state;
}

SharedLockState::SharedLockState(SharedLockStateEnvironment environment)
    : environment_(std::move(environment)), queue_(outside::dispatch::Queue::makeSerial("com.zantic.Lockwell.SharedLockState")) {}

SharedLockState::~SharedLockState() = default;

void SharedLockState::start() {
    std::weak_ptr<SharedLockState> weak = weak_from_this();
    // Wraps a member function as a notification handler that moves to the serial queue before
    // calling it. The queue is captured by itself, so the hop needs no living state; the state is
    // locked only once there, and a late notification does nothing after its end.
    const auto onQueue = [weak, queue = queue_](void (SharedLockState::*member)(bool), bool argument) {
        return [weak, queue, member, argument] {
            queue->async([weak, member, argument] {
                if (auto self = weak.lock()) (self.get()->*member)(argument);
            });
        };
    };
    for (const auto& other : sharedLockStateProcessNames()) {
        // A process listens for the other's name alone, since hearing its own posts would make it
        // answer itself. "Tallykeep" thus observes four names, each ending in
        // "TallykeepMenuBarExtra". The flag passed along is false for the lock state and true for
        // the window state.
        if (other == environment_.processName) continue;
        observers_.push_back(environment_.observe(kLockStateRequest + other, onQueue(&SharedLockState::answerRequest, false)));
        observers_.push_back(environment_.observe(kLockStateResponse + other, onQueue(&SharedLockState::handleStateResponse, false)));
        observers_.push_back(environment_.observe(kWindowStateRequest + other, onQueue(&SharedLockState::answerRequest, true)));
        observers_.push_back(environment_.observe(kWindowStateResponse + other, onQueue(&SharedLockState::handleStateResponse, true)));
    }
    // A quitting process counts as locked to the other one.
    willTerminateObserver_ = outside::NotificationCenter::defaultCenter().addObserver(
        outside::ui::ApplicationWillTerminateNotification, nullptr, nullptr, [weak](const outside::Notification&) {
            // Nobody asked for this one, so a receiver that is not waiting for an answer judges it
            // by the item's age.
            if (auto self = weak.lock()) self->postLockStateResponse(true);
        });
}

void SharedLockState::connect(UpdateCallback updateLockState, ReadCallback readCurrentLockState, ReadCallback readCurrentWindowState) {
    std::weak_ptr<SharedLockState> weak = weak_from_this();
    // The callbacks are stored on the queue because answerRequest and report read them there.
    queue_->async([weak, update = std::move(updateLockState), readLock = std::move(readCurrentLockState),
                   readWindow = std::move(readCurrentWindowState)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->updateLockStateCallback_ = std::move(update);
        self->readCurrentLockStateCallback_ = std::move(readLock);
        self->readCurrentWindowStateCallback_ = std::move(readWindow);
    });
    // Queued behind the block above on the same serial queue, so the callbacks are in place before
    // the first answer can be reported.
    requestState(false);
}

void SharedLockState::requestState(bool isWindowState) {
    std::weak_ptr<SharedLockState> weak = weak_from_this();
    queue_->async([weak, isWindowState] {
        auto self = weak.lock();
        if (!self) return;
        if (!isSharedLockStateEnabled(self->environment_.processName)) {
            // Turned off between the enforcer's decision to ask and this: returning without an
            // answer would leave the lock screen waiting for the first answer for good, or a
            // process whose timer fired unlocked with no timer. Nobody is there to ask: as when
            // the other process does not answer.
            self->report(true, true);
            return;
        }
        // One slot serves both kinds of request: while a lock state request waits, a window state
        // request is dropped without a report of its own.
        if (self->lastRequestTimestamp_) {
            sharedLockStateLog().error("Attempted to request lock state while a request is already in flight");
            return;
        }
        // Taken before the post, so that an answer written in reply carries a later date. Taken
        // afterwards, a quick reply could look older than the request and be counted as locked.
        self->lastRequestTimestamp_ = outside::dispatch::wallNow();
        // Ties the timer below to this request. If this is number 4, a response raises the count
        // to 5 and the next request to 6, so the old timer finds that its 4 no longer matches and
        // cannot cut the newer request short.
        const auto generation = ++self->requestGeneration_;
        self->environment_.post((isWindowState ? kWindowStateRequest : kLockStateRequest) + self->environment_.processName);
        self->queue_->after(std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(kResponseWait)),
                            [weak, generation] {
                                auto self = weak.lock();
                                if (!self || self->requestGeneration_ != generation || !self->lastRequestTimestamp_) return;
                                sharedLockStateLog().notice("Other process did not respond in time, assume locked");
                                self->lastRequestTimestamp_.reset();
                                self->report(true, true);
                            });
    });
}

// Runs on the serial queue, reads the app's value on the main queue and comes back to post it. The
// callback is copied into the block, so the main queue never touches the member while connect may
// be replacing it.
void SharedLockState::answerRequest(bool isWindowState) {
    const auto& read = isWindowState ? readCurrentWindowStateCallback_ : readCurrentLockStateCallback_;
    if (!read) return;  // not connected yet: the asker times out and counts it as locked
    std::weak_ptr<SharedLockState> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, read, isWindowState, queue = queue_] {
        const bool value = read();
        queue->async([weak, value, isWindowState] {
            auto self = weak.lock();
            if (!self) return;
            if (isWindowState) self->postWindowStateResponse(value);
            else self->postLockStateResponse(value);
        });
    });
}

void SharedLockState::postLockStateResponse(bool isLocked) { postResponse(kLockStateAccount, isLocked ? 1 : 0, kLockStateResponse); }

// The window state item holds 1 when this process has no unlocked key window.
void SharedLockState::postWindowStateResponse(bool hasActiveKeyWindow) {
    // The value is turned round so that 1 is the locked side in both items, which lets
    // handleStateResponse read either in the same way. An active key window therefore writes 0.
    postResponse(kWindowStateAccount, hasActiveKeyWindow ? 0 : 1, kWindowStateResponse);
}

// The account and prefix are kept as bare pointers until the queued block runs, so pass only
// strings that live as long as the program, such as the constants above.
void SharedLockState::postResponse(const char* account, unsigned char value, const char* prefix) {
    std::weak_ptr<SharedLockState> weak = weak_from_this();
    queue_->async([weak, account, value, prefix] {
        auto self = weak.lock();
        // Checked when the block runs, not when it was queued, so sharing that was turned off
        // meanwhile writes and posts nothing.
        if (!self || !isSharedLockStateEnabled(self->environment_.processName)) return;
        // Write before posting: the notification carries no value, and a receiver woken earlier
        // would read the previous one.
        self->writeLocalStateItem(account, value);
        // Posted also when the write failed: the other process then reads what the item holds.
        self->environment_.post(prefix + self->environment_.processName);
    });
}

// Opens the vaultring on first use and keeps it. A failure is not remembered, so the next call
// tries again. Call it on the serial queue, as nothing else guards the cached pointer.
outside::Result<std::shared_ptr<outside::vaultring::Vaultring>> SharedLockState::store() {
    if (store_) return store_;
    auto opened = environment_.openStore();
    if (!opened) return opened.error();
    store_ = *opened;
    return store_;
}

// Adds the item first and updates it only when the add reports a duplicate, so the first write and
// later ones take the same path without a lookup beforehand. Failures are logged and not returned.
void SharedLockState::writeLocalStateItem(const std::string& account, unsigned char value) {
    auto vault = store();
    if (!vault) {
        sharedLockStateLog().error("Failed to add item to vaultring: {}", {outside::log::Pub(vault.error().code)});
        return;
    }
    outside::vaultring::VaultringItem item;
    item.account = account;
    item.accessGroup = kSharedLockStateAccessGroup;
    item.synchronizable = false;
    item.data = outside::crypto::SecureBytes{value};
    auto added = (*vault)->add(environment_.caller, item);
    if (added) return;
    if (added.error().is(outside::vaultring::kErrorDomain, static_cast<std::int64_t>(outside::vaultring::ErrorCode::DuplicateItem))) {
        outside::vaultring::VaultringItemChanges changes;
        changes.data = outside::crypto::SecureBytes{value};
        auto updated = (*vault)->update(environment_.caller, localStateQuery(account), changes);
        if (!updated) sharedLockStateLog().error("Failed to update vaultring item: {}", {outside::log::Pub(updated.error().code)});
        return;
    }
    sharedLockStateLog().error("Failed to add item to vaultring: {}", {outside::log::Pub(added.error().code)});
}

// Handles both answers to a request of this process and unasked announcements. The two are told
// apart by whether a request was waiting: an answer leads to a report in every case, an
// announcement only when it is fresh and readable.
void SharedLockState::handleStateResponse(bool isWindowState) {
    ++requestGeneration_;  // the wait for this request ends here, whatever the outcome
    // Copied before the reset, because the checks below still need the time of the request, while
    // a new request must already be allowed.
    const auto requestedAt = lastRequestTimestamp_;
    lastRequestTimestamp_.reset();
    // An answer to a request of ours that cannot be read (no item, a read error, a bad byte)
    // counts as locked. The response name carries nothing and anyone can post it; it ends the
    // wait, so ignoring what it leads to would leave the lock screen waiting for the first
    // answer for good, and a process whose timer fired unlocked with no timer, on the word of
    // a process that wrote nothing. Announcements that cannot be read are ignored.
    const auto unreadable = [&] {
        if (requestedAt) report(true, true);
    };

    auto vault = store();
    if (!vault) {
        sharedLockStateLog().error("Error while reading vaultring: {}", {outside::log::Pub(vault.error().code)});
        return unreadable();
    }
    auto found = (*vault)->find(environment_.caller, localStateQuery(isWindowState ? kWindowStateAccount : kLockStateAccount));
    if (!found) {
        sharedLockStateLog().error("Error while reading vaultring: {}", {outside::log::Pub(found.error().code)});
        return unreadable();
    }
    if (found->empty()) {
        sharedLockStateLog().notice("No lock state written to vaultring");
        return unreadable();
    }
    const auto& item = found->back();
    const auto now = outside::dispatch::wallNow();
    if (!requestedAt) {
        // An announcement: believed only when written within the last second.
        const double age = now.secondsSince(item.modificationDate);
        // An item written at 10.2 s and handled at 10.5 s has an age of 0.3 and is believed;
        // handled at 11.3 s it is ignored. The lower bound also refuses an item dated in the
        // future, as after a clock change.
        if (!(age > 0 && age < kResponseWait)) return;
    } else if (!(item.modificationDate > *requestedAt)) {
        report(true, true);  // written before the request went out
        return;
    }
    // Only 0 and 1 are valid. The emptiness test must come first, as the first byte is read right
    // after it.
    if (item.data.empty() || item.data[0] > 1) return unreadable();
    // A byte of 1 reports locked and 0 unlocked; the second argument tells the receiver whether it
    // had asked.
    report(item.data[0] == 1, requestedAt.has_value());
}

// Must be called on the serial queue, where the callback is stored. Before connect has run there
// is nobody to tell and the report is dropped. The block holds its own copy of the callback, so a
// report already on its way still arrives if the state is gone by then.
void SharedLockState::report(bool isLocked, bool isResponseToRequest) {
    if (!updateLockStateCallback_) return;
    outside::dispatch::Queue::main()->async(
        [update = updateLockStateCallback_, isLocked, isResponseToRequest] { update(isLocked, isResponseToRequest); });
}
