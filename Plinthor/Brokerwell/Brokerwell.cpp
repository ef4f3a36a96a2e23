/*
 * Serves a connection's requests about credential identity stores: writes, a state query, removal
 * of an application's store, and lookups. A write passes an entitlement check, identifies the
 * caller in arrival order through requestOrder_, then opens, changes and closes the store while
 * storeAccessQueue_ is suspended. Domain lookups do not suspend that queue but gather their
 * results on it, so they finish behind store work in progress. Replies run at most once, and a
 * lookup that fails answers with an empty list. The object must be owned by a shared pointer,
 * since its callbacks keep it alive that way.
 */
#include "Plinthor/Brokerwell/Brokerwell.h"

#include <atomic>
#include <cstdio>

#include "Outside/Marrowin/Support/KRTUtilities.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Plinthor/IdentityStore/IdentityDomains.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJCredentialIdentityStoreIdentifier.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStore.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

namespace outside::brokerwell {

using outside::log::Pub;
using outside::plinthor::credentialsLog;
using outside::plinthor::identityStoreError;
using StorePtr = std::shared_ptr<XJExternalCredentialIdentityStore>;

namespace {

// A reply that runs at most once, whichever path reaches it first.
template <typename... Args>
std::function<void(Args...)> once(std::function<void(Args...)> reply) {
    // A null reply becomes a function that does nothing, so code after the wrapping can call it
    // without a test.
    if (!reply) return [](Args...) {};
    // The flag lives behind a shared pointer because std::function is copied freely: every copy of
    // the wrapped reply must see the same flag.
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, reply = std::move(reply)](Args... args) {
        // exchange returns the earlier value in one atomic step, so of two threads that arrive
        // together just one finds false and replies. Wrapping an already wrapped reply again is
        // harmless.
        if (!called->exchange(true)) reply(std::move(args)...);
    };
}

// The address keeps the labels of Brokerwell objects that are alive at the same time apart.
std::string queueLabel(const void* object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return std::string("com.zantic.Plinthor.Brokerwell.") + address;
}

outside::Error missingEntitlementError(const char* entitlement) {
    return identityStoreError(XJExternalCredentialIdentityStoreErrorNoStore,
                              std::string("The calling process is missing the entitlement ") + entitlement);
}

}  // namespace

// The two queues are separate: turns of requestOrder_ can go on running while storeAccessQueue_ is
// suspended by store work. The ".requests" suffix keeps their labels distinct.
Brokerwell::Brokerwell(std::shared_ptr<BrokerwellProviders> providers,
                       std::shared_ptr<XJExternalCredentialIdentityStoreManager> manager)
    : providers_(std::move(providers)),
      manager_(std::move(manager)),
      storeAccessQueue_(StoreAccessQueue::make(queueLabel(this), storeWorkDeadline)),
      requestOrder_(ArrivalOrder::make(queueLabel(this) + ".requests")) {}

bool Brokerwell::_hasEntitlementToProceedWithAccessType(const BrokerwellCaller& currentConnection, AccessType accessType) {
    return _connection(currentConnection, accessType);
}

// Each access type asks for one entitlement of its own; holding the System one does not stand in
// for the Developer one, or the reverse.
bool Brokerwell::_connection(const BrokerwellCaller& connection, AccessType hasEntitlementToProceedWithAccessType) {
    switch (hasEntitlementToProceedWithAccessType) {
    case AccessType::System:
        return connection.hasEntitlement(XJCredentialProviderSystemEntitlement);
    case AccessType::Developer:
        return connection.hasEntitlement(XJCredentialProviderDeveloperEntitlement);
    }
    // Reached only by a value outside the enumerators, which is refused.
    return false;
}

// Works out which store belongs to the caller and whether an enabled extension uses that same
// store. The completion runs later on the serial queue of requestOrder_, not on the calling
// thread.
void Brokerwell::_fetchIPCCallerInformationWithCompletion(const BrokerwellCaller& currentConnection,
                                                          std::function<void(IPCCallerInformation)> completion) const {
    // What XJCredentialIdentityStoreIdentifierCreateWithAuditToken gives for the connection's
    // audit token: the store of the program its process runs. The connection reads that program
    // through its pinned token and answers it only while the process still runs the program it
    // was checked for, so the identifier is made from it here (against the service's registry).
    std::optional<std::string> storeIdentifier;
    // With no executable the identifier stays empty, and the caller is then reported as having no
    // enabled extension.
    if (!currentConnection.executable.empty()) {
        storeIdentifier = XJCredentialIdentityStoreIdentifierCreateWithExecutable(currentConnection.executable, providers_->registry());
    }
    // The manager answers on its registry's thread, in whatever order; the answer goes on in
    // the order this connection's requests came, so the store work they start keeps it too.
    auto turn = requestOrder_->takeTurn();
    // The turn has to be taken before this call, since its answer may come at once or late. If
    // requests A and B hold turns 0 and 1 and B is answered first, B's work is kept until A's has
    // been handed on.
    providers_->manager().getEnabledExtensionsWithCompletion(
        [providers = providers_, pid = currentConnection.processIdentifier, storeIdentifier, turn,
         completion = std::move(completion)](XJCredentialProviderExtensionManager::ExtensionList enabled, std::optional<outside::Error>) {
            // The manager's error is not looked at here; the list alone decides. The list is moved
            // into the work because that work may run after this callback has returned.
            turn([providers, pid, storeIdentifier, enabled = std::move(enabled), completion] {
                bool associatedExtensionEnabled = false;
                // This test matters because two empty optionals compare equal: without it, a
                // caller with no identifier would match an extension that has none either.
                if (storeIdentifier) {
                    for (const auto& extension : enabled) {
                        // Entries may be null and are passed over. One extension with the caller's
                        // store identifier is enough, so the search stops there.
                        if (extension &&
                            XJCredentialIdentityStoreIdentifierCreateWithExtension(extension->record(), providers->registry()) == storeIdentifier) {
                            associatedExtensionEnabled = true;
                            break;
                        }
                    }
                }
                completion(IPCCallerInformation::callerInformationWithProcessIdentifier(pid, storeIdentifier, associatedExtensionEnabled));
            });
        });
}

// MARK: - Serialised store work of this connection

void Brokerwell::_prepareAndOpenCredentialIdentityStoreForCaller(IPCCallerInformation caller, bool createIfNeeded,
                                                                  StoreCompletion completion) {
    // The queued work may start long after the request has returned, so it holds the object itself
    // through a shared pointer.
    auto self = shared_from_this();
    storeAccessQueue_->async([self, caller = std::move(caller), createIfNeeded, completion = std::move(completion)] {
        self->_queue_prepareAndOpenCredentialIdentityStoreForCaller(caller, createIfNeeded, completion);
    });
}

// Must run on storeAccessQueue_, as the method above arranges. The completion gets a store or an
// error, and in either case done, which it has to call or release the queue through; otherwise
// later work on this queue stays blocked.
void Brokerwell::_queue_prepareAndOpenCredentialIdentityStoreForCaller(const IPCCallerInformation& caller, bool createIfNeeded,
                                                                       StoreCompletion completion) {
    // Held until the work is done: later writes, and the gathering of reads, wait for it.
    std::function<void()> done = once(storeAccessQueue_->suspend());
    // The refusal comes after the suspension, so done is handed over here too.
    if (!caller.associatedExtensionEnabled()) {
        completion(nullptr, identityStoreError(XJExternalCredentialIdentityStoreErrorExtensionNotEnabled), done);
        return;
    }
    // The store arrives through a callback, after this queue item may already have returned. The
    // suspension, and not the running item, is what keeps later store work waiting.
    _credentialIdentityStoreForCaller(caller, [completion, done, createIfNeeded](StorePtr store) {
        if (!store) {
            completion(nullptr, identityStoreError(XJExternalCredentialIdentityStoreErrorNoStore), done);
            return;
        }
        // createIfNeeded comes from the request: writes pass true, the state query false. The
        // callback captures the store so that the object lives until the open has been answered.
        store->openAndCheckIntegrity(false, createIfNeeded, false, 0, [store, completion, done](std::int64_t status) {
            if (status == 0) {
                completion(store, std::nullopt, done);
                return;
            }
            // Status 1 gets a plain message; other failures are logged with their number and the
            // database path.
            if (status == 1) {
                credentialsLog().error("The identity store database could not be opened");
            } else {
                credentialsLog().error("Failed to open identities store. Error: {} URL: {}",
                                       {Pub(status), Pub(store->databaseURL().string())});
            }
            // Only status 2 is reported as damaged. Status 1 and any other non-zero value become
            // the no-store error, so the caller cannot tell those apart.
            completion(nullptr,
                       identityStoreError(status == 2 ? XJExternalCredentialIdentityStoreErrorDamaged
                                                      : XJExternalCredentialIdentityStoreErrorNoStore),
                       done);
        });
    });
}

// Hands the caller its own store, or null when it has no identifier or no enabled extension.
// Without a completion nothing is looked up.
void Brokerwell::_credentialIdentityStoreForCaller(const IPCCallerInformation& caller, std::function<void(StorePtr)> withCompletion) {
    if (!withCompletion) return;
    if (!caller.credentialIdentityStoreIdentifier() || !caller.associatedExtensionEnabled()) {
        credentialsLog().info("Did not provide identity store for bundleIdentifier: {} extension enabled: {}",
                              {Pub(caller.credentialIdentityStoreIdentifier().value_or("(null)")),
                               Pub(caller.associatedExtensionEnabled() ? 1 : 0)});
        // Null is an answer and not silence: the waiting method turns it into an error and passes
        // done on.
        withCompletion(nullptr);
        return;
    }
    manager_->getCredentialIdentityStoreWithIdentifier(caller.credentialIdentityStoreIdentifier(), std::move(withCompletion));
}

// MARK: - Writes and state

void Brokerwell::write(const BrokerwellCaller& caller, const char* operation,
                       std::function<void(XJExternalCredentialIdentityStore&, std::function<void(bool)>)> run,
                       WriteReply reply) {
    // Wrapped before the first branch, so every path below shares the same run-once reply and may
    // call it even if the client gave none.
    reply = once(std::move(reply));
    // Checked before any lookup, so a refused write takes no turn and does not touch the store
    // queue.
    if (!_hasEntitlementToProceedWithAccessType(caller, AccessType::Developer)) {
        credentialsLog().error(std::string("Process does not have the required entitlement to ") + operation);
        reply(false, missingEntitlementError(XJCredentialProviderDeveloperEntitlement));
        return;
    }
    // The steps from here on are nested callbacks: caller information, the opened store, the
    // operation, the close, the reply. Each captures what the next one needs.
    _fetchIPCCallerInformationWithCompletion(caller, [self = shared_from_this(), run = std::move(run), reply](IPCCallerInformation info) {
        // A write may be the first request for this store, so the open is allowed to create it.
        self->_prepareAndOpenCredentialIdentityStoreForCaller(std::move(info), true,
                        [run, reply](StorePtr store, std::optional<outside::Error> error, std::function<void()> done) {
                            // The guard owns done and is copied into the later callbacks. The
                            // queue therefore stays suspended until the last of them is gone,
                            // whichever way the write ends.
                            auto guard = std::make_shared<KRTScopeExitHandler>(std::move(done));
                            if (!store) {
                                // Nothing was opened, so there is nothing to close; the guard
                                // releases the queue when this callback goes.
                                reply(false, std::move(error));
                                return;
                            }
                            // The operation gets the store by reference only. Its completion
                            // captures the shared pointer, which keeps the object alive while the
                            // operation works.
                            run(*store, [store, guard, reply](bool success) {
                                // The store is closed after a failure as well as after a success,
                                // and the client hears the result only once the close has
                                // finished.
                                store->closeWithCompletionHandler([guard, reply, success] {
                                    if (success) {
                                        reply(true, std::nullopt);
                                    } else {
                                        // The operation reports just true or false, so every
                                        // failed write carries this one error code.
                                        reply(false, outside::Error(XJExternalCredentialIdentityStoreErrorDomain,
                                                                    XJExternalCredentialIdentityStoreErrorNoStore));
                                    }
                                });
                            });
                        });
    });
}

// The list is moved into the operation and stays there until the store is open, which may be well
// after this call has returned. Replace and remove keep theirs the same way.
void Brokerwell::saveCredentialIdentities(const BrokerwellCaller& caller, IdentityList identities, WriteReply reply) {
    write(caller, "save credential identities",
          [identities = std::move(identities)](XJExternalCredentialIdentityStore& store, std::function<void(bool)> done) {
              store.saveCredentialIdentities(identities, std::move(done));
          },
          std::move(reply));
}

// Differs from saving only in the store method it calls; entitlement, order, opening and closing
// come from write.
void Brokerwell::replaceCredentialIdentitiesWithIdentities(const BrokerwellCaller& caller, IdentityList identities,
                                                           WriteReply reply) {
    write(caller, "replace credential identities",
          [identities = std::move(identities)](XJExternalCredentialIdentityStore& store, std::function<void(bool)> done) {
              store.replaceCredentialIdentitiesWithIdentities(identities, std::move(done));
          },
          std::move(reply));
}

void Brokerwell::removeCredentialIdentities(const BrokerwellCaller& caller, IdentityList identities, WriteReply reply) {
    write(caller, "remove credential identities",
          [identities = std::move(identities)](XJExternalCredentialIdentityStore& store, std::function<void(bool)> done) {
              store.removeCredentialIdentities(identities, std::move(done));
          },
          std::move(reply));
}

// Carries no list, but goes through the same steps, so it takes its place among the connection's
// other writes in the order they came.
void Brokerwell::removeAllCredentialIdentitiesWithCompletion(const BrokerwellCaller& caller, WriteReply reply) {
    write(caller, "remove all credential identities",
          [](XJExternalCredentialIdentityStore& store, std::function<void(bool)> done) {
              store.removeAllCredentialIdentitiesWithCompletion(std::move(done));
          },
          std::move(reply));
}

// Asks for no entitlement and answers about the store of the calling program itself. Problems are
// told through the state's two flags, as the reply has no error.
void Brokerwell::getCredentialProviderExtensionStateWithCompletion(const BrokerwellCaller& caller, StateReply reply) {
    if (!reply) return;
    reply = once(std::move(reply));
    _fetchIPCCallerInformationWithCompletion(caller, [self = shared_from_this(), reply](IPCCallerInformation info) {
        // A disabled extension is answered at once, without queueing any store work.
        if (!info.associatedExtensionEnabled()) {
            reply(XJCredentialProviderExtensionState::credentialProviderExtensionWithDisabledState());
            return;
        }
        // Read now because the next statement moves info away.
        const bool enabled = info.associatedExtensionEnabled();
        // The open is told not to create, so asking for the state does not bring a store into
        // being.
        self->_prepareAndOpenCredentialIdentityStoreForCaller(std::move(info), false,
                        [reply, enabled](StorePtr store, std::optional<outside::Error>, std::function<void()> done) {
                            auto guard = std::make_shared<KRTScopeExitHandler>(std::move(done));
                            if (!store) {
                                // A store that could not be opened is reported like an empty one:
                                // enabled, with the second flag false.
                                reply(std::make_shared<XJCredentialProviderExtensionState>(enabled, false));
                                return;
                            }
                            store->fetchStoreEmptyStateWithCompletion([store, guard, reply, enabled](bool isEmpty) {
                                store->closeWithCompletionHandler([guard, reply, enabled, isEmpty] {
                                    // The second flag is the opposite of isEmpty: an empty store
                                    // gives (true, false) and one with identities gives (true,
                                    // true).
                                    reply(std::make_shared<XJCredentialProviderExtensionState>(enabled, !isEmpty));
                                });
                            });
                        });
    });
}

// Takes the application from a bundle identifier given by the client and not from the calling
// program, which is why it asks for the System entitlement instead of the Developer one.
void Brokerwell::removeCredentialIdentityStoreForApplication(const BrokerwellCaller& caller, std::string bundleIdentifier,
                                                             WriteReply reply) {
    reply = once(std::move(reply));
    if (!_hasEntitlementToProceedWithAccessType(caller, AccessType::System)) {
        credentialsLog().error(
            "Process does not have the required entitlement to remove arbitrary credential identity stores");
        reply(false, missingEntitlementError(XJCredentialProviderSystemEntitlement));
        return;
    }
    auto record = providers_->registry().recordForBundleIdentifier(bundleIdentifier, false);
    // The record must be that of an application; a bundle of another kind is refused just like an
    // unknown identifier.
    if (!record || !record->isApplication()) {
        reply(false, identityStoreError(XJExternalCredentialIdentityStoreErrorNoStore,
                                        "Unable to look up application with bundle ID " + bundleIdentifier + "."));
        return;
    }
    // A team of ten zeros counts as none there, as for the identifiers of the app's own requests.
    auto identifier = XJCredentialIdentityStoreIdentifierCreateWithApplication(bundleIdentifier, record->teamIdentifier);
    // The manager's result and error go to the client unchanged. The callback needs only the
    // reply, so it does not hold this object.
    manager_->removeCredentialIdentityStoreWithIdentifier(
        identifier, [reply](bool success, std::optional<outside::Error> error) { reply(success, std::move(error)); });
}

// MARK: - Reads

void Brokerwell::_fetchCredentialIdentitiesMatchingCriteriaSync(const BrokerwellCaller& currentConnection, _XJMatchCriteria criteria,
                                                                std::int64_t type, AccessType accessType, ListReply reply) {
    // Asks every enabled extension in turn and joins the answers into one list. Despite the name,
    // the result comes through the reply, after this method may have returned.
    reply = once(std::move(reply));
    // The extension manager answers on its registry's thread: the caller is kept as it is now.
    providers_->manager().getEnabledExtensionsWithCompletion(
        [self = shared_from_this(), connection = currentConnection, criteria = std::move(criteria), type, accessType,
         reply](XJCredentialProviderExtensionManager::ExtensionList enabled, std::optional<outside::Error>) {
            // Needed because the reply is otherwise made by the last answer to come in: with no
            // extension there would be none, and the client would wait for ever.
            if (enabled.empty()) {
                reply({});
                return;
            }
            // Changed only on storeAccessQueue_ once the lookups have started, so it needs no
            // lock.
            struct Gather {
                IdentityList results;
                std::size_t remaining;
            };
            // The count is complete before the first lookup starts, so an early answer cannot
            // bring it to zero. With three extensions that find 2, 0 and 5 identities, the third
            // answer to arrive replies with 7.
            auto gather = std::make_shared<Gather>(Gather{{}, enabled.size()});
            auto queue = self->storeAccessQueue_;  // results are gathered behind store work in progress
            for (const auto& extension : enabled) {
                auto bundle = xj_bundleIdentifierForContainingApp(*extension).value_or("");
                // The entitlement is checked inside each of these lookups. Each must answer, even
                // with an empty list, or the count never reaches zero.
                self->_fetchCredentialIdentitiesMatchingCriteria(criteria, type, bundle, connection, accessType,
                                                                 [gather, queue, reply](IdentityList found) {
                                                                     queue->async([gather, reply, found = std::move(found)] {
                                                                         // Lists are appended as their answers reach the
                                                                         // queue, so the order of the result does not follow
                                                                         // the order of the extensions.
                                                                         gather->results.insert(gather->results.end(), found.begin(),
                                                                                                found.end());
                                                                         if (--gather->remaining == 0) reply(std::move(gather->results));
                                                                     });
                                                                 });
            }
        });
}

// Looks in the store of one extension, found through the bundle identifier of its containing app.
// Every early exit answers with an empty list, so a client cannot tell a refusal from no match.
void Brokerwell::_fetchCredentialIdentitiesMatchingCriteria(_XJMatchCriteria criteria, std::int64_t type,
                                                            const std::string& containingAppBundleIdentifier, const BrokerwellCaller& connection,
                                                            AccessType accessType, ListReply reply) {
    if (!reply) return;
    // Also protects the gathering above: an extension that answered twice would lower the count
    // twice and cut off another one's results.
    reply = once(std::move(reply));
    if (!_connection(connection, accessType)) {
        credentialsLog().error("Process does not have the required entitlement to fetch matching credential identities");
        reply({});
        return;
    }
    // The manager answers on its registry's thread; the answer goes on in the order this
    // connection's requests came.
    auto turn = requestOrder_->takeTurn();
    // The turn is already taken here, as for writes, so the manager may answer in any order.
    providers_->manager().getExtensionWithBundleID(
        containingAppBundleIdentifier,
        [self = shared_from_this(), criteria = std::move(criteria), type, containingAppBundleIdentifier, turn,
         reply](XJCredentialProviderExtensionManager::ExtensionPtr found) {
            // Runs on the serial queue of requestOrder_. If the manager drops its callback without
            // an answer, the last copy of the turn goes with it and later requests move on.
            turn([self, criteria, type, containingAppBundleIdentifier, found, reply] {
                if (!found) {
                    reply({});
                    return;
                }
                const auto extension = found->record();
                const auto& providers = *self->providers_;
                // These are equalities and not bit tests, so they stop a request for a single kind
                // the extension does not support. A mask such as passwords and passkeys together
                // equals none of the three and goes on.
                if ((type == XJCredentialIdentityTypePassword && !providers.supportsVorerodid(extension)) ||
                    (type == XJCredentialIdentityTypePasskey && !providers.supportsPasskeys(extension)) ||
                    (type == XJCredentialIdentityTypeOneTimeCode && !providers.supportsOneTimeCodes(extension))) {
                    reply({});
                    return;
                }
                auto storeIdentifier = XJCredentialIdentityStoreIdentifierCreateWithExtension(extension, providers.registry());
                // Without an identifier there is no store to open.
                if (!storeIdentifier) {
                    reply({});
                    return;
                }
                // The app's record supplies only the display name; if it is not found, the state
                // is made without one and the lookup continues.
                auto app = providers.registry().recordForBundleIdentifier(containingAppBundleIdentifier, false);
                auto state = std::make_shared<XJCredentialProviderExtensionState>(
                    true, false, app ? std::optional<std::string>(app->localizedName) : std::nullopt, *storeIdentifier,
                    containingAppBundleIdentifier, extension.bundleIdentifier);
                // Continues in the overload that takes a store identifier, which does the reading.
                self->_fetchCredentialIdentitiesMatchingCriteria(criteria, type, *storeIdentifier, extension, [state, reply](IdentityList identities) {
                    // All identities of this answer share the one state object, which tells the
                    // client which extension they came from.
                    for (const auto& identity : identities) identity->setOwningExtensionState(state);
                    reply(std::move(identities));
                });
            });
        });
}

// Opens the named store, reads the wanted kinds and replies with one list. The caller's
// entitlement is not checked here; that has happened before this is called.
void Brokerwell::_fetchCredentialIdentitiesMatchingCriteria(_XJMatchCriteria criteria, std::int64_t type, const std::string& storeIdentifier,
                                                            const outside::desktop::BundleRecord& extension, ListReply reply) {
    // A kind is read only if it was asked for and the extension supports it. A mask of passwords
    // and passkeys, for an extension with passwords alone, gives true, false, false.
    const bool passwords = (type & XJCredentialIdentityTypePassword) && providers_->supportsVorerodid(extension);
    const bool passkeys = (type & XJCredentialIdentityTypePasskey) && providers_->supportsPasskeys(extension);
    const bool codes = (type & XJCredentialIdentityTypeOneTimeCode) && providers_->supportsOneTimeCodes(extension);
    auto queue = storeAccessQueue_;  // results are gathered behind store work in progress
    // The callbacks use copies of these locals and no member, so they do not depend on this object
    // staying alive.
    manager_->getCredentialIdentityStoreWithIdentifier(storeIdentifier, [=, criteria = std::move(criteria)](StorePtr store) {
        if (!store) {
            reply({});
            return;
        }
        // Reads pass false where writes pass true, so looking something up does not ask for a
        // store to be created.
        store->openAndCheckIntegrity(false, false, false, 0, [=](std::int64_t status) {
            // Logged as a notice here and not as an error, unlike the same status on the write
            // path.
            if (status == 1) {
                credentialsLog().notice("The identity store database could not be opened");
                reply({});
                return;
            }
            if (status != 0) {
                credentialsLog().error("Failed to open identities store. Error: {} URL: {}",
                                       {Pub(status), Pub(store->databaseURL().string())});
                reply({});
                return;
            }
            // A match-all request reads the store in one fetch and does not use the slots below,
            // which exist for searches by domain.
            if (criteria.isMatchAll()) {
                // Left open: the store object is this fetch's alone, and its database goes
                // with it once the reply has been made.
                store->fetchCredentialIdentitiesWithCompletion([store, type, reply](IdentityList all) {
                    IdentityList kept;
                    for (auto& identity : all) {
                        // One common bit is enough: a mask of passwords and passkeys keeps both
                        // kinds and drops one-time codes.
                        if (identity->type() & type) kept.push_back(std::move(identity));
                    }
                    reply(std::move(kept));
                });
                return;
            }
            // One list for each kind, so that answers can arrive in any order without mixing.
            // After the fetches begin, the slots are filled and counted on the store queue alone.
            struct Slots {
                IdentityList passwords, passkeys, codes;
                int remaining = 0;
            };
            auto slots = std::make_shared<Slots>();
            // Counts the fetches that will be started, before any of them is. Passwords and
            // passkeys without codes give 2.
            slots->remaining = int(passwords) + int(passkeys) + int(codes);
            // Closes the store first and replies afterwards. It must run once only, because it
            // moves the passwords out of their slot.
            auto finish = [store, slots, reply] {
                store->closeWithCompletionHandler([slots, reply] {
                    IdentityList out = std::move(slots->passwords);
                    // The result has a fixed order, passwords, passkeys, then codes, whichever
                    // fetch finished first.
                    out.insert(out.end(), slots->passkeys.begin(), slots->passkeys.end());
                    out.insert(out.end(), slots->codes.begin(), slots->codes.end());
                    reply(std::move(out));
                });
            };
            // With no kind to read, file would never run and nothing else would call finish, so
            // the reply has to be started here.
            if (slots->remaining == 0) {
                queue->async(finish);  // the gathering ends on the store queue, as with results
                return;
            }
            // One callback serves all three fetches. It moves to the store queue before it touches
            // the slots, because the fetches may answer on other threads or together.
            auto file = [queue, slots, finish, codes](IdentityList found) {
                queue->async([slots, finish, codes, found = std::move(found)] {
                    IdentityList kept;
                    for (const auto& identity : found) {
                        // An identity for an app is kept as it is; any other kind of service must
                        // have a site, or it is left out.
                        if (identity->serviceIdentifierType() == XJCredentialServiceIdentifierTypeApp || identity->site()) {
                            kept.push_back(identity);
                        }
                    }
                    // front needs a list with something in it. If nothing was kept, the slot stays
                    // empty, but the answer is still counted below.
                    if (!kept.empty()) {
                        // Each fetch asks for a single kind, so the first identity decides the
                        // slot for the whole list.
                        switch (kept.front()->type()) {
                        case XJCredentialIdentityTypePassword: slots->passwords = std::move(kept); break;
                        case XJCredentialIdentityTypePasskey: slots->passkeys = std::move(kept); break;
                        case XJCredentialIdentityTypeOneTimeCode:
                            if (codes) slots->codes = std::move(kept);
                            break;
                        default: break;
                        }
                    }
                    // With two fetches the count goes 2, 1, 0 and the second answer finishes. An
                    // empty answer must count too, or the reply would never come.
                    if (--slots->remaining == 0) finish();
                });
            };
            // The domains are dereferenced without a test, which relies on match-all requests
            // having returned above. The fetches started here must be the ones counted in
            // remaining.
            if (passwords) store->fetchPasswordCredentialIdentitiesMatchingDomains(*criteria.domains(), file);
            if (passkeys) store->fetchPasskeyCredentialIdentitiesMatchingDomains(*criteria.domains(), file);
            if (codes) store->fetchOneTimeCodeCredentialIdentitiesMatchingDomains(*criteria.domains(), file);
        });
    });
}

// forExtension is passed on as the bundle identifier of the containing app, not of the extension
// itself; the same holds for the other methods that take it.
void Brokerwell::fetchPasswordCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller,
                                                                  std::vector<std::string> domains,
                                                                  std::string forExtension, ListReply reply) {
    _fetchCredentialIdentitiesMatchingCriteria(_XJMatchCriteria::matchDomains(std::move(domains)), XJCredentialIdentityTypePassword,
                                               forExtension, caller, AccessType::System, std::move(reply));
}

// Without a named extension, every enabled one is asked and the answers are joined.
void Brokerwell::fetchPasswordCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller,
                                                                  std::vector<std::string> domains, ListReply reply) {
    _fetchCredentialIdentitiesMatchingCriteriaSync(caller, _XJMatchCriteria::matchDomains(std::move(domains)), XJCredentialIdentityTypePassword,
                                                   AccessType::System, std::move(reply));
}

void Brokerwell::fetchPasskeyCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller,
                                                                 std::vector<std::string> domains, ListReply reply) {
    // Copied before the next statement moves the list into the criteria; the filter on the results
    // still needs it.
    auto requested = domains;
    _fetchCredentialIdentitiesMatchingCriteriaSync(caller, _XJMatchCriteria::matchDomains(std::move(domains)), XJCredentialIdentityTypePasskey,
                              AccessType::System,
                              [requested, reply = std::move(reply)](IdentityList found) {
                                  // The store matched by high-level domain; passkeys belong to one exact domain.
                                  IdentityList exact;
                                  for (auto& identity : found) {
                                      // The text must be equal in full: a request for
                                      // "login.example.com" drops a passkey for "example.com",
                                      // even if the store returned it.
                                      if (std::find(requested.begin(), requested.end(), identity->serviceIdentifier()) !=
                                          requested.end()) {
                                          exact.push_back(std::move(identity));
                                      }
                                  }
                                  // This wrapper is never null itself, so the wrapping further
                                  // down cannot notice that the client gave no reply. The test has
                                  // to be made here.
                                  if (reply) reply(std::move(exact));
                              });
}

// Takes no domains, so the filter by exact domain does not apply; the type mask alone picks out
// the passkeys.
void Brokerwell::fetchAllPaskeyCredentialIdentitiesWithCompletion(const BrokerwellCaller& caller, ListReply reply) {
    _fetchCredentialIdentitiesMatchingCriteriaSync(caller, _XJMatchCriteria::matchAll(), XJCredentialIdentityTypePasskey, AccessType::System,
                                                   std::move(reply));
}

void Brokerwell::fetchAllCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller,
                                                             std::vector<std::string> domains, std::string forExtension,
                                                             ListReply reply) {
    // An empty list means no limit here: the criteria become match-all and not a search for no
    // domain. One-time codes are outside the mask in both cases.
    auto criteria = domains.empty() ? _XJMatchCriteria::matchAll() : _XJMatchCriteria::matchDomains(std::move(domains));
    _fetchCredentialIdentitiesMatchingCriteria(std::move(criteria), XJCredentialIdentityTypePassword | XJCredentialIdentityTypePasskey,
                                               forExtension, caller, AccessType::System, std::move(reply));
}

void Brokerwell::fetchAllCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller,
                                                             std::vector<std::string> domains, ListReply reply) {
    // The list goes on as a domain search whatever it holds; there is no change to match-all here.
    _fetchCredentialIdentitiesMatchingCriteriaSync(caller, _XJMatchCriteria::matchDomains(std::move(domains)),
                                                   XJCredentialIdentityTypePassword | XJCredentialIdentityTypePasskey, AccessType::System,
                                                   std::move(reply));
}

// One-time codes have their own pair of methods, since the methods for all identities ask only for
// passwords and passkeys.
void Brokerwell::fetchOneTimeCodeCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller,
                                                                     std::vector<std::string> domains,
                                                                     std::string forExtension, ListReply reply) {
    _fetchCredentialIdentitiesMatchingCriteria(_XJMatchCriteria::matchDomains(std::move(domains)), XJCredentialIdentityTypeOneTimeCode,
                                               forExtension, caller, AccessType::System, std::move(reply));
}

void Brokerwell::fetchOneTimeCodeCredentialIdentitiesMatchingDomains(const BrokerwellCaller& caller,
                                                                     std::vector<std::string> domains, ListReply reply) {
    _fetchCredentialIdentitiesMatchingCriteriaSync(caller, _XJMatchCriteria::matchDomains(std::move(domains)), XJCredentialIdentityTypeOneTimeCode,
                                                   AccessType::System, std::move(reply));
}

// Lets a program read identities from its own extension's store. It finds the app that contains
// the extension from the caller's executable, turns the service into criteria, and continues in
// the lookup for one extension.
void Brokerwell::fetchCredentialIdentitiesForService(const BrokerwellCaller& caller, std::string service,
                                                     std::int64_t serviceIdentifierType,
                                                     std::int64_t credentialIdentityTypes, ListReply reply) {
    reply = once(std::move(reply));
    // The application identifier KRTApplicationIdentifierFromAuditToken gives for the
    // connection's token: the registered application whose program the caller runs.
    auto record = caller.executable.empty() ? std::nullopt : providers_->registry().recordForExecutable(caller.executable);
    // A caller without an executable, or one the registry does not know, has no application to
    // look for.
    if (!record) {
        reply({});
        return;
    }
    const auto callerAppID = record->applicationIdentifier();
    std::optional<std::string> containingApp;
    for (const auto& extension : providers_->allExtensions()) {
        auto app = providers_->registry().containingApplication(extension);
        // The caller may be the app that contains the extension or the extension itself; either
        // identifier leads to the same containing app.
        if ((app && app->applicationIdentifier() == callerAppID) || extension.applicationIdentifier() == callerAppID) {
            // The first match ends the search. If the extension matches but no containing app is
            // known, this stays empty and the request ends with an empty list.
            containingApp = app ? std::optional<std::string>(app->bundleIdentifier) : std::nullopt;
            break;
        }
    }
    if (!containingApp) {
        reply({});
        return;
    }
    // An empty service asks for every identity of the requested kinds.
    auto criteria = _XJMatchCriteria::matchAll();
    // The criteria start as match-all and are narrowed only when a service was given.
    if (!service.empty()) {
        std::optional<std::string> domain;
        if (serviceIdentifierType == XJCredentialServiceIdentifierTypeDomain || serviceIdentifierType == XJCredentialServiceIdentifierTypeApp) {
            // Domains and app identifiers are searched for just as they were given; only a URL is
            // reduced first.
            domain = service;
        } else if (serviceIdentifierType == XJCredentialServiceIdentifierTypeURL) {
            // A URL without a host or a registrable domain names no site: nothing matches it.
            auto host = outside::plinthor::hostOfURLString(service);
            domain = host ? lumora_highLevelDomainForPasswordManager(*host) : std::nullopt;
        }
        // Also catches a service type that is none of the three. Going on would leave the criteria
        // at match-all and return identities for every service.
        if (!domain) {
            reply({});
            return;
        }
        criteria = _XJMatchCriteria::matchDomains({*domain});
    }
    // The Developer entitlement is checked inside this call, before any store is opened. The type
    // mask comes straight from the client and is narrowed there to what the extension supports
    // when searching by domain.
    _fetchCredentialIdentitiesMatchingCriteria(std::move(criteria), credentialIdentityTypes, *containingApp, caller, AccessType::Developer,
                                               std::move(reply));
}

}  // namespace outside::brokerwell
