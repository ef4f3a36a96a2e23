/*
 * Builds the tables that turn a connection's messages into calls on the sync controller and turn
 * its completions back into reply values. A handler unpacks the arguments, takes a strong
 * reference to a weakly held controller for the length of the call, and passes on a closure owning
 * a copy of the reply. Most calls that read or change account data first go through one shared
 * entitlement gate, which either withholds the controller or yields a flag that the operation
 * receives. Tab group calls have their own table and go to the controller's tab group manager. A
 * background image named by a caller is opened and checked here, so that the controller gets an
 * open file and not a path.
 */
#include "LumoraBookmarksSync/Service/LumoraSyncControllerConnections.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/Folioset/TabCollection/QNTabGroupSyncAgentProtocol.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarksError.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraLaunchAgentProtocol.h"

namespace protocol = KRTLumoraBookmarksSyncAgentProtocol;
namespace observer = QNTabGroupSyncAgentSyncObserverProtocol;
using outside::ipc::Invocation;
using outside::Value;

namespace {

// The handle is a function static, so it is made on the first call and then shared by the handlers
// that log.
const outside::log::Handle& connectionsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "CloudBookmarks");
    return handle;
}

// Null stands both for a call without arguments and for a first argument of another type. The
// result is meant for use while the invocation lives; callers that hand the dictionary on pass it
// by value.
const Value::Dictionary* dictionaryArgument(const Invocation& invocation) {
    return invocation.arguments.empty() ? nullptr : invocation.arguments[0].asDictionary();
}

// Null when the controller is gone or runs no bookmark engine, and the two look alike to the
// caller. The returned pointer shares ownership of the controller, so it stays alive for as long
// as the handler holds the result.
std::shared_ptr<LumoraBookmarkSyncTriggers> bookmarkSync(const std::weak_ptr<LumoraSyncController>& controller) {
    auto c = controller.lock();
    if (!c || !c->runsBookmarkEngine()) return nullptr;
    return c;
}

// A report upload: the dictionary argument, and the empty reply once it ended.
std::function<void(Invocation&)> feedback(std::weak_ptr<LumoraSyncController> controller,
                                          void (LumoraSyncController::*upload)(Value::Dictionary, std::function<void()>)) {
    // The upload is a member pointer so that both kinds of report share this handler. The
    // controller is held weakly: the handler lives in a table, and a strong reference there would
    // keep the controller alive as long as the table.
    return [controller, upload](Invocation& i) {
        auto c = controller.lock();
        const auto* report = dictionaryArgument(i);
        if (!c || !report) return;
        // The reply is copied out because the upload may end after this handler has returned, when
        // the invocation can no longer be referred to. The handlers below do the same before
        // starting work that completes later.
        auto reply = i.reply;
        ((*c).*upload)(*report, [reply] {
            // A message may arrive without a reply to answer, so the reply is tested before use,
            // here and in the handlers below.
            if (reply) reply({});
        });
    };
}

// The test tool's operations, the diagnostics, the dump and the deletion of the browser's
// container data: each only for an entitled caller (others get the missing-entitlement error, or
// null from the diagnostics and the dump), and "sync unavailable" (8) when the service runs no
// bookmark engine (the diagnostics and the dump: null).
void addBookmarkToolMethods(outside::ipc::MethodTable& table, const std::weak_ptr<LumoraSyncController>& controller,
                            const std::function<std::shared_ptr<LumoraSyncController>(Invocation&)>& sensitive) {
    using Ops = LumoraBookmarkToolOperations;
    // The test is for the bookmark store and not for runsBookmarkEngine, since the store is what
    // the tool operations work with. It is made again on each call, so a store that appears or
    // goes away after the table was built is noticed.
    auto tools = [controller]() -> std::shared_ptr<Ops> {
        auto c = controller.lock();
        return c && c->bookmarkStore() ? c : nullptr;
    };
    using Work = std::function<void(Ops&, Invocation&, Ops::ErrorReply)>;
    // Wraps an operation whose reply is a single error. The wrapper makes both refusals itself, so
    // `work` runs only for an entitled caller with a bookmark store, and it takes over the duty to
    // call the answer.
    auto errorCall = [tools, sensitive](Work work) {
        return [tools, sensitive, work](Invocation& i) {
            auto reply = i.reply;
            auto answer = [reply](std::optional<outside::Error> error) {
                // The reply has one value in either case: the error, or null for success.
                if (reply) reply({error ? Value(*error) : Value()});
            };
            // The entitlement is tested before the store, so a caller without it gets the same
            // error whether or not a bookmark engine runs and learns nothing about the service
            // from the answer.
            if (!sensitive(i)) return answer(lumora_errors::missingEntitlementError());
            auto operations = tools();
            if (!operations) return answer(lumora_errors::errorWithCloudBookmarksCode(8));
            work(*operations, i, answer);
        };
    };
    table.on(protocol::resetToDAVDatabase, errorCall([](Ops& ops, Invocation&, Ops::ErrorReply reply) { ops.resetToDAVDatabaseWithCompletionHandler(reply); }))
        .on(protocol::clearLocalDataIncludingMigrationState, errorCall([](Ops& ops, Invocation& i, Ops::ErrorReply reply) {
                // A missing or non-boolean flag is refused with code 0 and not read as false: the
                // flag decides how much is erased, so the caller has to state it.
                const auto including = i.arguments.empty() ? std::nullopt : i.arguments[0].asBool();
                if (!including) return reply(outside::Error(KRTCloudBookmarksErrorDomain, 0));
                ops.clearLocalDataIncludingMigrationState(*including, reply);
            }))
        .on(protocol::generateDAVServerIDsForExistingBookmarks,
            errorCall([](Ops& ops, Invocation&, Ops::ErrorReply reply) { ops.generateDAVServerIDsForExistingBookmarksWithCompletionHandler(reply); }))
        .on(protocol::migrateToSkyledger, errorCall([](Ops& ops, Invocation&, Ops::ErrorReply reply) { ops.migrateToSkyledgerWithCompletionHandler(reply); }))
        .on(protocol::deleteLumoraContainerData,
            errorCall([](Ops& ops, Invocation&, Ops::ErrorReply reply) { ops.deleteLumoraContainerDataWithCompletionHandler(reply); }))
        .on(protocol::dumpSkyledgerDataPrintByDates, [tools, sensitive](Invocation& i) {
            auto reply = i.reply;
            // One value again, but here null has several meanings: the dump succeeded, the caller
            // was refused, or no bookmark store is present. An error comes from malformed
            // arguments or from the dump itself.
            auto answer = [reply](std::optional<outside::Error> error) {
                if (reply) reply({error ? Value(*error) : Value()});
            };
            // Refused, the dump answers nothing (null), as when there is nothing to dump.
            if (!sensitive(i)) return answer(std::nullopt);
            auto operations = tools();
            if (!operations) return answer(std::nullopt);
            // Five flags and a descriptor the caller opened, or null: the service opens no path a
            // caller names.
            std::optional<bool> flags[5];
            // The argument count is part of the loop condition, so with any count but six no
            // element is read and the flags stay empty. With five arguments, for example, the body
            // never runs, `descriptor` is null and `noFile` is false, and the test below answers
            // with code 0.
            for (std::size_t index = 0; index < 5 && i.arguments.size() == 6; ++index) flags[index] = i.arguments[index].asBool();
            const auto* descriptor = i.arguments.size() == 6 ? i.arguments[5].asDescriptor() : nullptr;
            // An explicit null has to be told apart from a value of the wrong type. A string in
            // sixth place gives no descriptor and is not null either, so the call is refused and
            // does not fall back to the default file.
            const bool noFile = i.arguments.size() == 6 && i.arguments[5].isNull();
            if ((!descriptor && !noFile) || std::any_of(std::begin(flags), std::end(flags), [](const auto& flag) { return !flag; })) {
                return answer(outside::Error(KRTCloudBookmarksErrorDomain, 0));
            }
            // Every flag holds a value by now, so the dereferences are defined. A null sixth
            // argument becomes an empty descriptor.
            operations->dumpSkyledgerDataPrintByDates(*flags[0], *flags[1], *flags[2], *flags[3], *flags[4],
                                                      descriptor ? *descriptor : outside::Value::Descriptor(), answer);
        })
        .on(protocol::collectDiagnosticsData, [tools, sensitive](Invocation& i) {
            auto reply = i.reply;
            // A report that could not be made, a refused caller and a service without a bookmark
            // store all reach the caller as the same null.
            auto answer = [reply](std::optional<std::string> report) {
                if (reply) reply({report ? Value(*report) : Value()});
            };
            if (!sensitive(i)) return answer(std::nullopt);
            auto operations = tools();
            if (!operations) return answer(std::nullopt);
            operations->collectDiagnosticsDataWithCompletionHandler(answer);
        });
}

// A remote sync observer: the exported object of the connection that registered, sent the
// events as one-way messages.
class ConnectionSyncObserver final : public QNTabGroupSyncAgentSyncObserver {
public:
    // The connection is held weakly because the manager and the registry below hold the observer
    // strongly; a strong reference here would keep a closed client's connection alive through
    // them.
    explicit ConnectionSyncObserver(std::weak_ptr<outside::ipc::Connection> connection) : connection_(std::move(connection)) {}
    // The registered observer has no proxy of its own and serves as a factory. Whoever sends
    // events asks it for a second observer, whose proxy is bound to the given error handler, and
    // sends the events through that one. The result is null once the connection is gone, so it has
    // to be tested before use.
    std::shared_ptr<QNTabGroupSyncAgentSyncObserver> remoteObjectProxyWithErrorHandler(ErrorHandler errorHandler) override {
        auto connection = connection_.lock();
        if (!connection) return nullptr;
        auto proxy = std::make_shared<ConnectionSyncObserver>(connection_);
        // The handler takes no argument, so the error's details are dropped here and the sender
        // learns only that the delivery failed.
        proxy->proxy_ = connection->remoteObjectProxyWithErrorHandler([errorHandler](const outside::Error&) { errorHandler(); });
        return proxy;
    }
    // Compares identity, not contents. An expired connection locks to null, which equals no
    // address of a live connection, so a stale observer is never taken for a new client's.
    bool isFor(const outside::ipc::Connection& connection) const { return connection_.lock().get() == &connection; }
    bool isGone() const { return connection_.expired(); }

    // In the events from here on, the order of the array is what the receiver decodes by, so it
    // has to follow the selector's declaration in the observer protocol.
    void shareDidUpdateForTabGroupWithUUID(const std::string& uuid) override { send(observer::shareDidUpdateForTabGroupWithUUID, {Value(uuid)}); }
    void participantsDidJoinSharedTabGroupWithUUID(const std::set<std::string>& participants, const std::string& uuid) override {
        send(observer::participantsDidJoinSharedTabGroupWithUUID, {names(participants), Value(uuid)});
    }
    void participantsDidLeaveSharedTabGroupWithUUID(const std::set<std::string>& participants, const std::string& uuid) override {
        send(observer::participantsDidLeaveSharedTabGroupWithUUID, {names(participants), Value(uuid)});
    }
    void activeParticipantsDidUpdateInTabGroupWithUUID(const std::string& uuid) override {
        send(observer::activeParticipantsDidUpdateInTabGroupWithUUID, {Value(uuid)});
    }
    void activeParticipantsDidUpdateInTabWithUUID(const std::string& uuid) override { send(observer::activeParticipantsDidUpdateInTabWithUUID, {Value(uuid)}); }
    void didFetchRecentlyAcceptedSharedTabGroupWithUUID(const std::string& uuid, outside::Date date) override {
        send(observer::didFetchRecentlyAcceptedSharedTabGroupWithUUID, {Value(uuid), Value(date)});
    }
    // All four values are strings, so the compiler would not notice two of them swapped. The order
    // is tab, title, group, participant, and the two tab events after this one use the same.
    void didAddTabWithUUID(const std::string& tab, const std::string& title, const std::string& group, const std::string& participant) override {
        send(observer::didAddTabWithUUID, {Value(tab), Value(title), Value(group), Value(participant)});
    }
    void didNavigateInTabWithUUID(const std::string& tab, const std::string& title, const std::string& group, const std::string& participant) override {
        send(observer::didNavigateInTabWithUUID, {Value(tab), Value(title), Value(group), Value(participant)});
    }
    void didRemoveTabWithUUID(const std::string& tab, const std::string& title, const std::string& group, const std::string& participant) override {
        send(observer::didRemoveTabWithUUID, {Value(tab), Value(title), Value(group), Value(participant)});
    }
    void didChangeScopedFavoritesInSharedTabGroupWithUUID(const std::string& group, const std::string& participant) override {
        send(observer::didChangeScopedFavoritesInSharedTabGroupWithUUID, {Value(group), Value(participant)});
    }
    void didChangeBackgroundImageInSharedTabGroupWithUUID(const std::string& group, const std::string& participant) override {
        send(observer::didChangeBackgroundImageInSharedTabGroupWithUUID, {Value(group), Value(participant)});
    }

private:
    // The array comes out in the set's sorted order, so the same participants give the same
    // message: inserting "b" and then "a" yields "a", "b". An empty set gives an empty array and
    // not null.
    static Value names(const std::set<std::string>& participants) {
        Value::Array array;
        for (const auto& p : participants) array.emplace_back(p);
        return Value(std::move(array));
    }
    // Without a proxy the event is dropped. That is the case for an observer on which
    // remoteObjectProxyWithErrorHandler was never called to produce it, such as the registered one
    // itself.
    void send(const char* selector, Value::Array arguments) const {
        if (proxy_) proxy_.call(selector, std::move(arguments));
    }

    const std::weak_ptr<outside::ipc::Connection> connection_;
    // Set only on observers that remoteObjectProxyWithErrorHandler returns, right after they are
    // made; empty on those that the registry makes.
    outside::ipc::RemoteProxy proxy_;
};

// The browser's tab group calls go to the tab group sync manager, which asks of each whether its
// connection holds the entitlement. The controller forwards them only while it has a manager;
// a call that finds it gone meanwhile is dropped unanswered, like one forwarded nowhere. A share
// travels archived; its metadata as a dictionary.
void addTabGroupSyncAgentMethods(outside::ipc::MethodTable& table, const std::weak_ptr<LumoraSyncController>& controller) {
    namespace tabGroups = QNTabGroupSyncAgentProtocol;
    // The manager is looked up on each call and not captured, so the handlers follow the
    // controller when it gains or drops its manager. The strong reference keeps it alive while the
    // call is being started.
    auto manager = [controller]() -> std::shared_ptr<CloudTabGroupSyncManager> {
        auto c = controller.lock();
        return c ? c->tabGroupSyncManager() : nullptr;
    };
    // A missing argument and one that is no string both give an empty string, so the manager
    // receives an empty identifier or URL and the call is not refused here. The size is tested
    // first because indexing past the end is undefined.
    auto stringArgument = [](Invocation& i, std::size_t index = 0) {
        return i.arguments.size() <= index || !i.arguments[index].asString() ? std::string() : *i.arguments[index].asString();
    };
    using ShareCall = std::function<void(CloudTabGroupSyncManager&, Invocation&, CloudTabGroupSyncManager::ShareReply)>;
    // Replies (the archived share or null, the error or null).
    auto shareCall = [manager](ShareCall call) {
        // Adapts a manager call whose completion yields a share and an error. The closures are
        // copied into the handler, since it runs long after the function that built it has
        // returned.
        return [manager, call](Invocation& i) {
            auto reply = i.reply;
            auto answer = [reply](std::optional<QSRecord> share, std::optional<outside::Error> error) {
                // There are two values in every answer, in the order share, error. A failure
                // without a share therefore reads as null followed by the error, and the receiver
                // can rely on the positions.
                if (reply) reply({share ? Value(QSArchiveRecord(*share)) : Value(), error ? Value(*error) : Value()});
            };
            auto m = manager();
            if (!m) return;
            call(*m, i, answer);
        };
    };
    // One observer per registering connection, so that registering twice keeps one.
    struct Observers {
        // Held by forConnection from the pruning to the insertion. If the search and the insertion
        // were locked separately, two registrations from one connection could both find nothing
        // and each add an observer.
        std::mutex mutex;
        // Strong references, so that a removal can hand the manager the very object that was
        // added. An entry whose connection has gone stays until the next lookup prunes it.
        std::vector<std::shared_ptr<ConnectionSyncObserver>> all;
        // Finds this connection's observer, or makes one when `make` is set. The connection must
        // not be null, which the caller checks first.
        std::shared_ptr<ConnectionSyncObserver> forConnection(const std::shared_ptr<outside::ipc::Connection>& connection, bool make) {
            std::lock_guard lock(mutex);
            // Pruning on each lookup keeps the list from growing with clients that closed without
            // removing their observer, and no close notification is needed for it.
            std::erase_if(all, [](const auto& o) { return o->isGone(); });
            for (const auto& o : all) {
                if (o->isFor(*connection)) return o;
            }
            // A removal from a connection that never registered ends here, so no observer is made
            // just to be taken away.
            if (!make) return nullptr;
            // emplace_back returns a reference into the vector. It is copied into the returned
            // pointer before the lock is released, so later growth of the vector does not affect
            // the caller.
            return all.emplace_back(std::make_shared<ConnectionSyncObserver>(connection));
        }
    };
    // The add and remove handlers must share one registry, otherwise a removal could not find what
    // was added. It belongs to the handlers of this table, so an observer registered through one
    // table is unknown to another.
    auto observers = std::make_shared<Observers>();
    auto observerCall = [manager, observers](bool add) {
        return [manager, observers, add](Invocation& i) {
            auto m = manager();
            // An observer stands for a connection, so a call that carries none can neither
            // register nor remove one.
            if (!m || !i.connection) return;
            auto observer = observers->forConnection(i.connection, add);
            if (!observer) return;
            if (add) {
                m->addSyncObserver(observer);
            } else {
                // The registry keeps its entry after a removal. If the same connection registers
                // again, the manager is given the same observer object as before.
                m->removeSyncObserver(observer);
            }
        };
    };
    table.on(tabGroups::scheduleSyncIfNeeded,
             [manager](Invocation&) {
                 if (auto m = manager()) m->scheduleSyncIfNeeded();
             })
        .on(tabGroups::addSyncObserver, observerCall(true))
        .on(tabGroups::removeSyncObserver, observerCall(false))
        .on(tabGroups::userDidAcceptTabGroupShareWithMetadata, shareCall([](CloudTabGroupSyncManager& m, Invocation& i, auto reply) {
                // The metadata is checked before the manager is called, because without it there
                // is no share to accept; the error then comes with a null share.
                auto metadata = i.arguments.empty() ? std::nullopt : tabGroups::QNTabGroupShareMetadataFromValue(i.arguments[0]);
                if (!metadata) return reply(std::nullopt, outside::Error(KRTCloudBookmarksErrorDomain, 0));
                // Unlike stringArgument, this keeps "not given" apart from "empty": a missing or
                // non-string second argument leaves the profile unset, while an empty string is
                // passed on as one.
                std::optional<std::string> profile;
                if (i.arguments.size() > 1 && i.arguments[1].asString()) profile = *i.arguments[1].asString();
                m.userDidAcceptTabGroupShareWithMetadata(std::move(metadata->first), metadata->second, std::move(profile), reply);
            }))
        .on(tabGroups::beginSharingTabGroupWithUUID,
            shareCall([stringArgument](CloudTabGroupSyncManager& m, Invocation& i, auto reply) { m.beginSharingTabGroupWithUUID(stringArgument(i), reply); }))
        .on(tabGroups::acceptShareForURL, shareCall([stringArgument](CloudTabGroupSyncManager& m, Invocation& i, auto reply) {
                // Optional in the same way as the profile above: anything but data in second place
                // counts as no token, and the share is still tried.
                std::optional<outside::Data> token;
                if (i.arguments.size() > 1 && i.arguments[1].asData()) token = *i.arguments[1].asData();
                m.acceptShareForURL(stringArgument(i), std::move(token), reply);
            }))
        .on(tabGroups::movePresenceForParticipantToTabWithUUID, [manager, stringArgument](Invocation& i) {
            auto m = manager();
            if (!m) return;
            m->movePresenceForParticipantToTabWithUUID(stringArgument(i));
        });
}

// The cloud tab and extension state calls. Without those engines in this service, calls with
// an error reply are answered with "sync unavailable" (8) and the others emptily.
void addCloudTabAndExtensionMethods(outside::ipc::MethodTable& table, const std::weak_ptr<LumoraSyncController>& controller,
                                    const std::function<std::shared_ptr<LumoraSyncController>(Invocation&)>& sensitive) {
    using Ops = CloudTabAndExtensionOperations;
    // (the operations or null, whether this call's connection holds the entitlement)
    auto context = [controller, sensitive](Invocation& i) -> std::pair<std::shared_ptr<Ops>, bool> {
        // The controller is itself the operations object, so the first part is null only once the
        // controller is gone. The entitlement is handed on as a flag: a caller without it still
        // reaches the operation, which decides what to do with it. The handlers must therefore
        // pass the flag where the operation takes one.
        auto c = controller.lock();
        return {c, sensitive(i) != nullptr};
    };
    // Returns a closure that owns its copy of the reply and does not refer to the invocation, so
    // it can be called after the handler has returned.
    auto errorReply = [](Invocation& i) {
        auto reply = i.reply;
        return [reply](std::optional<outside::Error> error) {
            if (reply) reply({error ? Value(*error) : Value()});
        };
    };
    auto unavailable = [] { return lumora_errors::errorWithCloudBookmarksCode(8); };
    // A missing or mistyped argument becomes an empty string here, and an empty dictionary in the
    // helper below. Such calls still go to the operations, which see the empty value.
    auto string = [](const Invocation& i, std::size_t n) {
        const auto* s = i.arguments.size() > n ? i.arguments[n].asString() : nullptr;
        return s ? *s : std::string();
    };
    auto dictionary = [](const Invocation& i, std::size_t n) {
        const auto* d = i.arguments.size() > n ? i.arguments[n].asDictionary() : nullptr;
        return d ? *d : Value::Dictionary{};
    };
    // Elements that are no strings are skipped and the rest kept in order, so "a", 3, "b" gives
    // "a", "b". Without a list as first argument the result is empty.
    auto strings = [](const Invocation& i) {
        std::vector<std::string> out;
        if (const auto* a = i.arguments.empty() ? nullptr : i.arguments[0].asArray()) {
            for (const auto& v : *a) {
                if (const auto* s = v.asString()) out.push_back(*s);
            }
        }
        return out;
    };
    // Keeps "no answer" apart from "nothing found": an absent array is sent as null, an empty one
    // as an empty array.
    auto arrayOrNull = [](const std::optional<Value::Array>& a) { return a ? Value(*a) : Value(); };
    // A call whose reply is an error alone: "unavailable" without the engines.
    auto errorCall = [=](std::function<void(Ops&, bool entitled, Invocation&, CloudErrorCompletion)> start) {
        // The helpers are captured by copy because they are locals of the enclosing function,
        // while the handler stays in the table and runs after that function has returned.
        return [=](Invocation& i) {
            auto [ops, entitled] = context(i);
            auto reply = errorReply(i);
            if (!ops) return reply(unavailable());
            start(*ops, entitled, i, reply);
        };
    };
    table
        .on(protocol::saveTabsForCurrentDevice, errorCall([=](Ops& ops, bool entitled, Invocation& i, CloudErrorCompletion reply) {
                ops.saveTabsForCurrentDevice(entitled, dictionary(i, 0), string(i, 1), reply);
            }))
        .on(protocol::saveCloudTabCloseRequest, errorCall([=](Ops& ops, bool entitled, Invocation& i, CloudErrorCompletion reply) {
                ops.saveCloudTabCloseRequest(entitled, dictionary(i, 0), string(i, 1), reply);
            }))
        .on(protocol::deleteDevicesWithUUIDStrings, errorCall([=](Ops& ops, bool entitled, Invocation& i, CloudErrorCompletion reply) {
                ops.deleteDevices(entitled, strings(i), reply);
            }))
        .on(protocol::deleteCloudTabCloseRequestsWithUUIDStrings, errorCall([=](Ops& ops, bool entitled, Invocation& i, CloudErrorCompletion reply) {
                ops.deleteCloudTabCloseRequests(entitled, strings(i), reply);
            }))
        .on(protocol::fetchSyncedCloudTabDevicesAndCloseRequests,
            [=](Invocation& i) {
                auto [ops, entitled] = context(i);
                auto reply = i.reply;
                if (!ops) {
                    // The failure has the same three places as a normal answer, so the receiver
                    // finds the error third in both cases.
                    if (reply) reply({Value(), Value(), Value(unavailable())});
                    return;
                }
                ops->fetchSyncedCloudTabDevicesAndCloseRequests(entitled, [reply, arrayOrNull](auto devices, auto requests, auto error) {
                    if (reply) reply({arrayOrNull(devices), arrayOrNull(requests), error ? Value(*error) : Value()});
                });
            })
        .on(protocol::fetchCloudTabDevicesAndCloseRequests,
            [=](Invocation& i) {
                // One-way: the operation takes no completion, so nothing is sent back, whether or
                // not it could be started.
                if (auto ops = context(i).first) ops->fetchCloudTabDevicesAndCloseRequests();
            })
        .on(protocol::getCloudTabDevices,
            [=](Invocation& i) {
                auto [ops, entitled] = context(i);
                auto reply = i.reply;
                auto answer = [reply, arrayOrNull](std::optional<Value::Array> devices) {
                    if (reply) reply({arrayOrNull(devices)});
                };
                // The reply has no place for an error, so a missing controller looks the same as
                // an operation that answered without a list.
                if (!ops) return answer(std::nullopt);
                ops->getCloudTabDevices(entitled, answer);
            })
        .on(protocol::clearServerChangeToken,
            [=](Invocation& i) {
                auto reply = i.reply;
                auto answer = [reply] {
                    if (reply) reply({});
                };
                // The return keeps the two paths apart: either the operation answers when it is
                // done, or the line below answers at once. Falling through would answer twice.
                if (auto ops = context(i).first) return ops->clearServerChangeToken(answer);
                answer();
            })
        .on(protocol::getCloudTabContainerMorwenState,
            [=](Invocation& i) {
                auto [ops, entitled] = context(i);
                auto reply = i.reply;
                auto answer = [reply](bool state) {
                    if (reply) reply({Value(state)});
                };
                // False also stands for "could not be asked", since the reply carries a single
                // flag and no error.
                if (!ops) return answer(false);
                ops->getCloudTabContainerMorwenState(entitled, answer);
            })
        .on(protocol::saveExtensionStates, errorCall([=](Ops& ops, bool entitled, Invocation& i, CloudErrorCompletion reply) {
                // Both arguments are dictionaries, so swapping the two positions would compile and
                // send each to the wrong parameter.
                ops.saveExtensionStates(entitled, dictionary(i, 0), dictionary(i, 1), reply);
            }))
        .on(protocol::saveExtensionDevice, errorCall([=](Ops& ops, bool entitled, Invocation& i, CloudErrorCompletion reply) {
                ops.saveExtensionDevice(entitled, dictionary(i, 0), reply);
            }))
        .on(protocol::getCloudExtensionStates,
            [=](Invocation& i) {
                auto [ops, entitled] = context(i);
                auto reply = i.reply;
                if (!ops) {
                    if (reply) reply({Value(), Value(), Value(unavailable())});
                    return;
                }
                ops->getCloudExtensionStates(entitled, [reply, arrayOrNull](auto states, auto devices, auto error) {
                    // The states are one dictionary, while the devices are an array; each is null
                    // when the operation has none to give.
                    if (reply) reply({states ? Value(*states) : Value(), arrayOrNull(devices), error ? Value(*error) : Value()});
                });
            })
        .on(protocol::deleteCloudExtensionDevices, errorCall([=](Ops& ops, bool entitled, Invocation& i, CloudErrorCompletion reply) {
                ops.deleteCloudExtensionDevices(entitled, strings(i), reply);
            }))
        .on(protocol::deleteCloudExtensionStatesDatabase, [=](Invocation& i) {
            auto [ops, entitled] = context(i);
            auto reply = i.reply;
            auto answer = [reply] {
                if (reply) reply({});
            };
            // The reply is empty in either case, so the caller learns that the call ended but not
            // whether a database was deleted.
            if (!ops) return answer();
            ops->deleteCloudExtensionStatesDatabase(entitled, answer);
        });
}

}  // namespace

// Takes a file URL or an absolute path and returns the open file, or null on any refusal without
// saying which. The checks build on each other: resolve the path, open it, look at what was
// opened, then ask where that file lies.
std::shared_ptr<const outside::OwnedFd> LumoraSyncControllerConnections::openBackgroundImage(const std::string& url) {
    std::string text = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
    if (text.empty() || text[0] != '/') return nullptr;
    // The upload reads the file, so a caller may name only a regular file of the browser's own
    // data folder, after every link is resolved. The check is of the file as opened: what the
    // upload later reads is this open file, whatever the path then leads to.
    std::error_code ec;
    auto file = std::filesystem::canonical(text, ec);
    // The folder is resolved as well, since the comparison below is between real paths. If a link
    // led to the data folder, an unresolved folder path would not match the files inside it.
    auto folder = std::filesystem::canonical(QNLumoraDirectoryPath(), ec);
    // `ec` holds the outcome of the second call only, as a successful call clears it. When the
    // image path could not be resolved, `file` is empty, and opening an empty path fails below.
    if (ec) return nullptr;
    // O_NONBLOCK keeps the open from waiting when the path is a pipe without a writer, as the file
    // type is known only afterwards. O_NOFOLLOW refuses a link put in place of the last component
    // since the path was resolved; it does not cover the folders above, which the later check of
    // the opened file does.
    auto fd = std::make_shared<outside::OwnedFd>(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // The type is read from the descriptor and not from the path, so it describes the file that
    // was actually opened. Folders, pipes and devices are refused here.
    if (!fd->valid() || ::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    // The system's link for a descriptor names the file it is open on. A parent folder exchanged
    // between resolving and opening shows up here as a different location.
    auto opened = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd->get()), ec);
    if (ec) return nullptr;
    // Compares whole path components. With the folder "/d/L", the file "/d/L/img/a.png" gives
    // "img/a.png" and passes, while "/d/Lx/a.png" gives "../Lx/a.png" and is refused, although a
    // comparison of leading characters would have let it through.
    auto relative = opened.lexically_relative(folder);
    if (relative.empty() || relative.native().rfind("..", 0) == 0) return nullptr;
    return fd;
}

bool LumoraSyncControllerConnections::hasEntitlement(const outside::ipc::Connection& connection) { return hasEntitlement(connection.entitlements()); }

// The value decides, not the mere presence of the key: isTrueEntitlementValue has to accept what
// the entitlements hold under the protocol's name. The overload for a connection comes down to
// this one.
bool LumoraSyncControllerConnections::hasEntitlement(const outside::ipc::Entitlements& entitlements) {
    return outside::ipc::isTrueEntitlementValue(entitlements.value(protocol::entitlement));
}

std::shared_ptr<const outside::ipc::Interface> LumoraSyncControllerConnectionHandling::interface() {
    // Made once, on the first call, and shared from then on as a constant object; the language
    // makes concurrent first calls wait for the one that builds it.
    static const std::shared_ptr<const outside::ipc::Interface> made = [] {
        auto handling = outside::ipc::Interface::make("LumoraSyncControllerConnectionHandling");
        // One interface describes the selectors of all three protocols, although the handlers are
        // divided: the tab group ones are registered by tabGroupSyncManagerMethods, the other two
        // protocols' by controllerMethods.
        handling->adopt(*protocol::interface()).adopt(*QNTabGroupSyncAgentProtocol::interface()).adopt(*KRTCorvaneProtocol::interface());
        return handling;
    }();
    return made;
}

// This table is built without the entitlement gate that controllerMethods uses, so a handler added
// here has to leave that question to the manager or ask it itself.
std::shared_ptr<outside::ipc::MethodTable> LumoraSyncControllerConnections::tabGroupSyncManagerMethods(std::weak_ptr<LumoraSyncController> controller) {
    auto table = std::make_shared<outside::ipc::MethodTable>();
    addTabGroupSyncAgentMethods(*table, controller);
    return table;
}

std::shared_ptr<outside::ipc::MethodTable> LumoraSyncControllerConnections::controllerMethods(std::weak_ptr<LumoraSyncController> controller) {
    auto table = std::make_shared<outside::ipc::MethodTable>();
    // Sensitive calls: the controller checks the entitlement of the connection whose call this is.
    auto sensitive = [controller](Invocation&) -> std::shared_ptr<LumoraSyncController> {
        // The controller is asked without being handed the invocation, so handlers have to put the
        // question while the call is being handled and not from a later completion. Null means
        // either no controller or no entitlement.
        auto c = controller.lock();
        return c && c->_hasEntitlementForSensitiveOperation() ? c : nullptr;
    };
    // A save of one dictionary, replying (empty) once it is saved.
    using Save = void (LumoraSyncController::*)(Value::Dictionary, std::function<void()>);
    // The member pointer lets the general and the per-site settings share one handler. The
    // entitlement and the dictionary are both required before anything is saved; without either,
    // the handler ends with no save started.
    auto saving = [sensitive](Save save) {
        return [sensitive, save](Invocation& i) {
            auto c = sensitive(i);
            const auto* setting = dictionaryArgument(i);
            if (!c || !setting) return;
            auto reply = i.reply;
            ((*c).*save)(*setting, [reply] {
                if (reply) reply({});
            });
        };
    };
    // A sync down, replying (empty) once it is under way; also when no controller is left.
    using SyncDown = void (LumoraSyncController::*)(std::function<void()>);
    auto syncingDown = [controller](SyncDown syncDown) {
        return [controller, syncDown](Invocation& i) {
            // Wraps the reply so that the controller can be given a completion without arguments,
            // and so that the same closure serves when there is no controller.
            auto reply = [reply = i.reply] {
                if (reply) reply({});
            };
            // Returning here leaves the answer to the controller; the line below runs only when
            // there is none, so the caller is answered once.
            if (auto c = controller.lock()) return ((*c).*syncDown)(reply);
            reply();
        };
    };
    table->on(protocol::fetchCloudSettingsChangesImmediately,
              [controller](Invocation&) {
                  if (auto c = controller.lock()) c->fetchCloudSettingsChangesImmediately();
              })
        .on(protocol::saveCloudSettingWithDictionaryRepresentation, saving(&LumoraSyncController::saveCloudSettingWithDictionaryRepresentation))
        .on(protocol::saveCloudPerSiteSettingWithDictionaryRepresentation,
            saving(&LumoraSyncController::saveCloudPerSiteSettingWithDictionaryRepresentation))
        .on(protocol::syncDownLumoraSettingsSyncWithCompletion, syncingDown(&LumoraSyncController::syncDownLumoraSettingsSyncWithCompletion))
        .on(protocol::syncDownLumoraPerSiteSettingsSyncWithCompletion,
            syncingDown(&LumoraSyncController::syncDownLumoraPerSiteSettingsSyncWithCompletion))
        .on(protocol::deletePerSiteSettingsSyncData,
            [sensitive](Invocation& i) {
                // One-way calls like this one and the two that follow have no reply in which to
                // report a refusal, so without the entitlement they do nothing.
                if (auto c = sensitive(i)) c->deletePerSiteSettingsSyncData();
            })
        .on(protocol::syncUpLumoraSettingsSyncWithCompletion,
            [sensitive](Invocation& i) {
                if (auto c = sensitive(i)) c->syncUpLumoraSettingsSyncWithCompletion();
            })
        .on(protocol::syncUpLumoraPerSiteSettingsSyncWithCompletion,
            [sensitive](Invocation& i) {
                if (auto c = sensitive(i)) c->syncUpLumoraPerSiteSettingsSyncWithCompletion();
            })
        .on(protocol::scheduleCloudBackgroundImageSaveWithURL,
            [sensitive](Invocation& i) {
                auto c = sensitive(i);
                const auto* url = i.arguments.empty() ? nullptr : i.arguments[0].asString();
                auto light = i.arguments.size() > 1 ? i.arguments[1].asBool() : std::nullopt;
                // The second argument must be present and boolean. It selects which of two images
                // is saved, so a missing one is not taken as false.
                if (!c || !url || !light) return;
                // Opened during the call, so the save, which may run later, works on the file that
                // was checked and does not look up the path again.
                auto image = openBackgroundImage(*url);
                // Null covers more than the logged reason: a missing file, one that cannot be read
                // and a folder end here too. The log line leaves out the path the caller sent.
                if (!image) {
                    connectionsLog().error("Refusing a background image outside the browser's data folder");
                    return;
                }
                auto reply = i.reply;
                // The open file is moved into the controller, which from here on holds this
                // handler's reference to it and closes the call through the completion.
                c->scheduleCloudBackgroundImageSave(std::move(image), *light, [reply] {
                    if (reply) reply({});
                });
            })
        .on(protocol::triggerImmediateBackgroundImageSaveIfApplicable,
            [controller](Invocation&) {
                if (auto c = controller.lock()) c->triggerImmediateBackgroundImageSaveIfApplicable();
            })
        .on(protocol::deleteBackgroundImageFromSkyledgerWithCompletionHandler,
            [sensitive](Invocation& i) {
                auto reply = i.reply;
                auto c = sensitive(i);
                // The caller waits on the reply: a refusal answers too.
                if (!c) {
                    if (reply) reply({Value(lumora_errors::missingEntitlementError())});
                    return;
                }
                c->deleteBackgroundImageFromSkyledgerWithCompletionHandler([reply](std::optional<outside::Error> error) {
                    if (reply) reply({error ? Value(*error) : Value()});
                });
            })
        .on(protocol::deleteBackgroundImageDirectory,
            [sensitive](Invocation& i) {
                if (auto c = sensitive(i)) c->deleteBackgroundImageDirectory();
            })
        .on(protocol::userAccountDidChange, [controller](Invocation& i) {
            auto c = controller.lock();
            // An argument that is missing or no integer leaves the type unset, and the call is
            // ignored instead of being reported with an invented account type.
            auto type = i.arguments.empty() ? std::nullopt : i.arguments[0].asInt64();
            if (c && type) c->userAccountDidChange(*type);
        })
        .on(protocol::registerForPushNotificationsIfNeeded,
            [controller](Invocation&) {
                if (auto c = controller.lock()) c->registerForPushNotificationsIfNeeded();
            })
        .on(protocol::fetchRemoteMigrationStateWithCompletionHandler, [sensitive, controller](Invocation& i) {
            auto reply = i.reply;
            // The reply has three places: state, migrator, error. Refusals made in this handler
            // send -1 as the state together with an error, so the number is not to be read as a
            // state the remote side reported.
            auto answer = [reply](std::int64_t state, std::optional<std::string> migrator, std::optional<outside::Error> error) {
                if (reply) reply({Value(state), migrator ? Value(*migrator) : Value(), error ? Value(*error) : Value()});
            };
            if (!sensitive(i)) {
                answer(-1, std::nullopt, lumora_errors::missingEntitlementError());
                return;
            }
            // The gate's result served only as a test. The target is looked up separately because
            // the call also needs a running bookmark engine, which the gate does not check.
            auto triggers = bookmarkSync(controller);
            if (!triggers) {
                // No bookmark engine in this service: nothing is known of the remote state.
                answer(-1, std::nullopt, outside::Error(KRTCloudBookmarksErrorDomain, 0));
                return;
            }
            triggers->fetchRemoteMigrationStateWithCompletionHandler(answer);
        });
    // The launch agent's calls: a push (a hint, whoever sends it: it only leads to a fetch) and
    // another local client's change, for an entitled caller only.
    table->on(KRTCorvaneProtocol::didReceiveIncomingMessage,
              [controller](Invocation& i) {
                  // Exactly three arguments are expected. With any other count all three pointers
                  // stay null and the message is ignored. With three, the subscription and topic
                  // must be strings, while a third value that is no dictionary is replaced by an
                  // empty one and the push still goes through.
                  auto c = controller.lock();
                  const auto* subscriptionID = i.arguments.size() == 3 ? i.arguments[0].asString() : nullptr;
                  const auto* topic = i.arguments.size() == 3 ? i.arguments[1].asString() : nullptr;
                  const auto* userInfo = i.arguments.size() == 3 ? i.arguments[2].asDictionary() : nullptr;
                  if (c && subscriptionID && topic) c->didReceiveIncomingMessageForSubscriptionID(*subscriptionID, *topic, userInfo ? *userInfo : Value::Dictionary{});
              })
        .on(KRTCorvaneProtocol::didReceiveLocalNotificationWithPushTopic, [sensitive](Invocation& i) {
            const auto* topic = i.arguments.empty() ? nullptr : i.arguments[0].asString();
            // The gate is asked first and the topic tested after it; a call that fails either test
            // ends without a trace, as it has no reply.
            if (auto c = sensitive(i); c && topic) c->didReceiveLocalNotificationWithPushTopic(*topic);
        });
    // Reports need no entitlement check: they carry nothing of the account and are anonymous.
    table->on(protocol::syncWebCompatibilityFeedbackUp, feedback(controller, &LumoraSyncController::syncWebCompatibilityFeedbackUp))
        .on(protocol::syncErasquillFeedbackUp, feedback(controller, &LumoraSyncController::syncErasquillFeedbackUp));
    addCloudTabAndExtensionMethods(*table, controller, sensitive);
    // Looked up on each call, like the tab group manager in the other table, so tab group runs
    // that start or end after the table was built are taken into account.
    auto tabGroups = [controller]() -> std::shared_ptr<TabGroupSyncRuns> {
        auto c = controller.lock();
        return c ? c->tabGroupSyncRuns() : nullptr;
    };
    using Entities = void (TabGroupSyncRuns::*)(bool, std::function<void(Value::Array)>);
    // The entitlement is passed on as a flag and does not stop the call here, so
    // fetchProfileEntities and fetchTabGroupEntities decide what a caller without it gets.
    auto entities = [tabGroups, sensitive](Entities fetch) {
        return [tabGroups, sensitive, fetch](Invocation& i) {
            auto reply = i.reply;
            auto answer = [reply](Value::Array list) {
                if (reply) reply({Value(std::move(list))});
            };
            auto runs = tabGroups();
            // Without tab group runs the caller gets an empty list and not null, so it cannot tell
            // this from a service that found no entities.
            if (!runs) return answer({});
            ((*runs).*fetch)(sensitive(i) != nullptr, answer);
        };
    };
    table->on(protocol::fetchProfileEntities, entities(&TabGroupSyncRuns::fetchProfileEntities))
        .on(protocol::fetchTabGroupEntities, entities(&TabGroupSyncRuns::fetchTabGroupEntities))
        .on(protocol::triggerLumoraTabGroupSync,
            [tabGroups, sensitive](Invocation& i) {
                if (auto runs = tabGroups()) runs->triggerLumoraTabGroupSync(sensitive(i) != nullptr);
            })
        .on(protocol::triggerLumoraForeglimpseTabGroupSync, [](Invocation&) {})
        .on(protocol::getCloudSettingsContainerMorwenState, [sensitive](Invocation& i) {
            auto reply = i.reply;
            auto answer = [reply](bool state) {
                if (reply) reply({Value(state)});
            };
            auto c = sensitive(i);
            // False is also the answer for a refused caller or a missing controller, because the
            // reply has room for the flag alone.
            if (!c) return answer(false);
            c->getCloudSettingsContainerMorwenStateWithCompletionHandler(answer);
        });
    // The bookmark side's one-way calls; nothing happens when the service has no bookmark engine.
    using BookmarkCall = void (LumoraBookmarkSyncTriggers::*)();
    // Pairs each selector with the member function it triggers. These calls take no arguments and
    // send no reply, so another one of the same form needs only a further entry here.
    const std::pair<const char*, BookmarkCall> bookmarkCalls[] = {
        {protocol::userDidUpdateBookmarkDatabase, &LumoraBookmarkSyncTriggers::userDidUpdateBookmarkDatabase},
        {protocol::userDidUpdateBookmarkDatabaseDuringFeatureTextMigration,
         &LumoraBookmarkSyncTriggers::userDidUpdateBookmarkDatabaseDuringFeatureTextMigration},
        {protocol::forceBookmarkSync, &LumoraBookmarkSyncTriggers::forceBookmarkSync},
        {protocol::observeRemoteMigrationStateForSecondaryMigration, &LumoraBookmarkSyncTriggers::observeRemoteMigrationStateForSecondaryMigration},
        {protocol::beginMigrationFromDAV, &LumoraBookmarkSyncTriggers::beginMigrationFromDAV},
        {protocol::userDidUpdateVimbleExtensionsDatabase, &LumoraBookmarkSyncTriggers::userDidUpdateVimbleExtensionsDatabase},
    };
    for (const auto& [selector, call] : bookmarkCalls) {
        // The member pointer is copied into the handler under its own name, because `call` is a
        // binding into the local array, which is gone by the time the handler runs.
        table->on(selector, [controller, call = call](Invocation&) {
            if (auto triggers = bookmarkSync(controller)) ((*triggers).*call)();
        });
    }
    // The tool methods get the same gate as the calls above, so the whole table judges entitlement
    // in one way.
    addBookmarkToolMethods(*table, controller, sensitive);
    return table;
}
