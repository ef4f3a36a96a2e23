// The agent's side of the authorization view service: a modal request's endpoint is a
// listener of its own that takes only the program that made the request, and the presenter
// over a view service's connection asks the listener's questions on the service's panel: it
// presents the choices, takes only a pick among them, and tells the service the request's end.
#include "Keyminder/AgentViewServicePresenter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "Keystile/RequestPanes/ViewService/HZPresenterHostCoding.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationPresenterHost.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace agent_view_service {

using outside::Error;
using outside::Value;
using outside::keyminder::AgentViewServicePresenter;
namespace s = JWXPresenterHostSelector;

// The view service's end of the presenter connection: what the agent sends it.
struct FakeViewService {
    // Guards the recorded fields below, since the handlers may run on another thread than the
    // test's. Tests take it before they read them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    // Empty until a present message has arrived, so a test asserts it before looking inside.
    std::optional<JWXAuthorizationPresentationContext> presented;
    std::optional<std::vector<JWXLoginChoicePtr>> updated;
    // The arguments of the finished message as they came: the credential's place first, then the
    // error's.
    Value::Array finished;
    outside::ipc::Connection::Ptr connection;

    // Registers a handler for each message the tests expect and resumes the connection last, so no
    // message can arrive before its handler is in place. The handlers keep this object's address,
    // so it must not move while the connection is live.
    explicit FakeViewService(outside::ipc::Connection::Ptr service) : connection(std::move(service)) {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        // Stores the call's name and its payload under one lock, so a waiter that sees the count
        // rise also sees the payload. The change runs with the mutex held and must not lock it
        // again; waiters are woken after it is released.
        auto record = [this](std::string call, auto&& change) {
            {
                std::lock_guard lock(mutex);
                calls.push_back(std::move(call));
                change();
            }
            changed.notify_all();
        };
        table->on(std::string(s::presentAuthorizationWithContext), [this, record](outside::ipc::Invocation& i) {
            record("present", [&] { presented = HZPresenterHostCoding::decodePresentationContext(i.arguments[0]); });
        });
        table->on(std::string(s::updateInterfaceWithLoginChoices), [this, record](outside::ipc::Invocation& i) {
            record("update", [&] { updated = HZPresenterHostCoding::decodeLoginChoices(i.arguments[0]); });
        });
        table->on(std::string(s::presentPINEntryInterface), [record](outside::ipc::Invocation&) { record("pin", [] {}); });
        table->on(std::string(s::authorizationRequestFinished), [this, record](outside::ipc::Invocation& i) {
            record("finished", [&] { finished = i.arguments; });
            // Answers only a sender that asked for a reply, and only after the call is recorded,
            // so a sender that has its reply can rely on the record being there.
            if (i.reply) i.reply({});
        });
        connection->setExportedInterface(JWXAuthorizationPresenterHostInterface::ipcInterface());
        connection->setRemoteObjectInterface(JWXAuthorizationPresenterHostInterface::ipcInterface());
        connection->setExportedObject(table);
        connection->resume();
    }
    // Waits for a total since construction, not for new calls: a test that has seen "present"
    // waits for 2 to see the "update" after it. A call that came before the wait counts too, and
    // false means ten seconds passed without enough of them.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= count; });
    }
};

// The result is dereferenced unchecked, so the arguments must be ones the initializer accepts. The
// UUID is random and archived() below sets none, so an accepted pick here is recognised without
// it.
JWXPlatformPublicKeyCredentialLoginChoice passkey(std::string name) {
    return *JWXPlatformPublicKeyCredentialLoginChoice::initWithName(name, name, std::nullopt, {"AQ==", ""}, "Ag==", "example.com",
                                                                    outside::UUID::random(), "", std::nullopt);
}

// The pick as the view service's agent proxy sends it: the choice's archive.
Value archived(const std::string& name, const std::string& relyingParty = "example.com") {
    // Only the name and the relying party are set; the other fields keep their defaults. Changing
    // either of the two makes a pick that was not offered.
    JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
    fields.relyingPartyIdentifier = relyingParty;
    fields.userVisibleName = name;
    auto bytes = outside::KeyedArchiver::archivedData(JWXPlatformPublicKeyCredentialLoginChoice(fields));
    return bytes ? Value(std::move(*bytes)) : Value();
}

// Members are destroyed in reverse order, so the presenter goes before the service it talks to.
// The service sits behind a pointer because its mutex cannot be moved and its handlers hold its
// address, while this struct is returned by value and moved.
struct Presented {
    std::unique_ptr<FakeViewService> service;
    std::shared_ptr<AgentViewServicePresenter> presenter;
};

// Joins a presenter and a fake service over the two ends of one connection pair. The service's end
// is set up and resumed before the presenter is made, so even its first message finds a handler.
// If no pair can be made the presenter is null, which is why each caller asserts it first.
Presented present() {
    auto pair = outside::ipc::Connection::makePair();
    if (!pair) return {};
    Presented made;
    made.service = std::make_unique<FakeViewService>(pair->second);
    made.presenter = AgentViewServicePresenter::make(pair->first, std::make_shared<JWXCredentialRequestContext>(JWXCredentialRequestContext::kPlatformAssertion));
    return made;
}

// The panel's pick decides the question: only a choice the agent offered counts (one it did not
// offer leaves the question up), and the panel's error, the question's withdrawal or the
// connection's end refuse it. The first question presents the choices, a later one replaces them.
TEST(AgentViewServicePresenter, APickAmongTheOfferedChoicesAnswersAndAnythingElseRefuses) {
    struct Case {
        const char* name;
        // Runs on the test's thread while the question waits on another. It is handed the three
        // things that can end a question: the presenter the panel calls, the question's own
        // cancellation and the service's connection.
        std::function<void(AgentViewServicePresenter&, outside::agent::QuestionCancellation&, FakeViewService&)> act;
        // A position in the offered list, where alice is 0 and bob is 1; none stands for a
        // refusal.
        std::optional<std::size_t> answer;
    };
    const Case cases[] = {
        {"the second offered", [](auto& p, auto&, auto&) { p.userSelectedLoginChoice(archived("bob"), std::nullopt, {}); }, 1},
        {"one not offered, then the first",
         [](auto& p, auto&, auto&) {
             // Three misses in a row: an unknown name, a known name under another relying party,
             // and a value that is no archive. Each has to leave the question open for the fourth
             // call, whose alice at example.com answers 0.
             p.userSelectedLoginChoice(archived("mallory"), std::nullopt, {});
             p.userSelectedLoginChoice(archived("alice", "other.org"), std::nullopt, {});
             p.userSelectedLoginChoice(Value(std::string("not an archive")), std::nullopt, {});
             p.userSelectedLoginChoice(archived("alice"), std::nullopt, {});
         },
         0},
        {"the panel's error", [](auto& p, auto&, auto&) { p.requestCompleted(false, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "no")); },
         std::nullopt},
        {"withdrawn", [](auto&, auto& question, auto&) { question.cancel(); }, std::nullopt},
        {"the service gone", [](auto&, auto&, auto& service) { service.connection->invalidate(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh pair, because a case may end with its connection invalidated or
        // its question cancelled.
        auto made = present();
        ASSERT_TRUE(made.presenter);
        outside::agent::QuestionCancellation question;
        // The question blocks until it is decided, so it is asked on a thread of its own. The
        // future is declared after the presenter and the question and so is destroyed first; its
        // destructor waits for the task, which still refers to both.
        auto asked = std::async(std::launch::async, [&] { return made.presenter->chooseLoginChoice({passkey("alice"), passkey("bob")}, question); });
        // The act must not run before the question is up, and the arrival of the "present" call
        // shows that it is.
        ASSERT_TRUE(made.service->waitFor(1));
        {
            // The lock is confined to this block, because the act below may lead to handlers that
            // need the same mutex.
            std::lock_guard lock(made.service->mutex);
            ASSERT_TRUE(made.service->presented);
            EXPECT_TRUE(made.service->presented->isPasskeyRequest);
            EXPECT_EQ(made.service->presented->requestTypes, JWXCredentialRequestContext::kPlatformAssertion);
            ASSERT_EQ(made.service->presented->loginChoices.size(), 2u);
            // The choices are held through a base type, so the cast checks that the concrete kind
            // survived the coding as well as the fields.
            auto second = std::dynamic_pointer_cast<const JWXPlatformPublicKeyCredentialLoginChoice>(made.service->presented->loginChoices[1]);
            ASSERT_TRUE(second);
            EXPECT_EQ(second->userVisibleName(), "bob");
            EXPECT_EQ(second->relyingPartyIdentifier(), std::optional<std::string>("example.com"));
        }
        c.act(*made.presenter, question, *made.service);
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(asked.get(), c.answer);
    }

    // Both questions now go through one presenter, which has to remember that the panel is already
    // showing.
    auto made = present();
    ASSERT_TRUE(made.presenter);
    for (const auto* name : {"alice", "carol"}) {
        outside::agent::QuestionCancellation question;
        auto asked = std::async(std::launch::async, [&] { return made.presenter->chooseLoginChoice({passkey(name)}, question); });
        // The count runs over both questions: alice's brings it to 1 with "present", carol's to 2
        // with "update".
        ASSERT_TRUE(made.service->waitFor(name == std::string("alice") ? 1 : 2));
        made.presenter->userSelectedLoginChoice(archived(name), std::nullopt, {});
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // The answer counts within the current question's list, so carol is 0 and not 1, although
        // alice was offered before her.
        EXPECT_EQ(asked.get(), std::optional<std::size_t>(0));
    }
    std::lock_guard lock(made.service->mutex);
    EXPECT_EQ(made.service->calls, (std::vector<std::string>{"present", "update"}));
    ASSERT_TRUE(made.service->updated);
    // One choice and not two: the update carries carol alone, so the earlier list is replaced and
    // not extended.
    ASSERT_EQ(made.service->updated->size(), 1u);
}

// The request's end reaches the service: the error as it is, or the credential's archive; a
// question asked after the end is refused at once.
TEST(AgentViewServicePresenter, TheRequestsEndReachesTheServiceAndEndsItsQuestions) {
    auto made = present();
    ASSERT_TRUE(made.presenter);
    const Error error = JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "The user canceled.");
    made.presenter->finish({Value(error)});
    // No question was asked before the end, so the finished message is the first call the service
    // records.
    ASSERT_TRUE(made.service->waitFor(1));
    {
        std::lock_guard lock(made.service->mutex);
        ASSERT_EQ(made.service->finished.size(), 2u);
        // On failure the credential's place is still sent, as null, which keeps the error in
        // second position.
        EXPECT_TRUE(made.service->finished[0].isNull());
        auto sent = made.service->finished[1].asError();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->code, error.code);
    }
    // This cancellation is never triggered, so the refusals below come from the request's end.
    // Both calls run on the test's own thread, since they have to return without waiting for a
    // panel.
    outside::agent::QuestionCancellation question;
    EXPECT_EQ(made.presenter->chooseLoginChoice({passkey("alice")}, question), std::nullopt);
    EXPECT_FALSE(made.presenter->confirmRegistration("example.com", "alice", question));
}

// A modal request's endpoint is a listener of its own, and it takes only the program that made
// the request: another program's begin is refused, and the request still waits for its app.
TEST(AgentRequestEndpoint, OnlyTheProgramThatMadeTheRequestMayPresentIt) {
    constexpr const char* kService = "com.zantic.Pinhallow.Keyminder.ViewServiceRouteTest";
    // The sockets go into a directory of this test's own, set in the environment before the
    // listener starts and before a client connects, so that both sides look in the same place.
    outside::testing::TemporaryDirectory dir;
    ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
    // Guards the caller's name, which the test changes while the resolver may be reading it on
    // another thread.
    std::mutex mutex;
    std::string caller = "/usr/bin/test-app";
    auto listener = std::make_shared<JWXAgentListener>(nullptr, nullptr, nullptr);
    // All clients here live in one process, so the listener could not tell them apart by
    // themselves. The resolver reports whatever the caller variable holds when it is asked, which
    // lets the test switch programs between calls.
    listener->setPeerIdentityResolver([&](const outside::ipc::Connection&) -> outside::Result<JWXAgentListener::PeerIdentity> {
        std::lock_guard lock(mutex);
        return JWXAgentListener::PeerIdentity{caller, outside::ipc::Entitlements()};
    });
    // Counts how often the listener got as far as wanting a presenter. It is atomic because the
    // factory may run on another thread than the test's.
    std::atomic<int> presenters{0};
    listener->setViewServicePresenterFactory([&](outside::ipc::Connection::Ptr, std::shared_ptr<const JWXCredentialRequestContext>) {
        ++presenters;
        return std::shared_ptr<JWXAgentListener::ViewServicePresenter>();
    });
    ASSERT_TRUE(listener->start(kService));

    JWXAgentProxy app(std::make_shared<JWXAgentConnection>(kService));
    // The callback refers to this promise, which can be set only once, so the endpoint has to be
    // handed out a single time.
    std::promise<std::shared_ptr<const JWXListenerEndpoint>> handedOut;
    app.performAuthorizationRequestsForContext(JWXCredentialRequestContext(JWXCredentialRequestContext::kPlatformAssertion),
                                               [&](std::shared_ptr<const JWXListenerEndpoint> endpoint, std::optional<Error>) { handedOut.set_value(endpoint); });
    auto endpointFuture = handedOut.get_future();
    ASSERT_EQ(endpointFuture.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto endpoint = endpointFuture.get();
    ASSERT_TRUE(endpoint);
    // A search backwards from position 0 can match only at the start, so a result of 0 means the
    // identifier begins with the prefix.
    EXPECT_EQ(endpoint->identifier.rfind(JWXAgentListener::kRequestEndpointPrefix, 0), 0u) << endpoint->identifier;

    {
        std::lock_guard lock(mutex);
        caller = "/usr/bin/other-app";
    }
    std::promise<void> failed;
    // The other program gets the genuine endpoint, so what it lacks is only the right identity.
    // Its failure callback is how the refusal shows.
    JWXAgentProxy other(*endpoint, outside::log::Activity("test"), [&] { failed.set_value(); });
    other.beginAuthorizationForApplicationIdentifier("other", JWXListenerEndpoint{"hzvs.other"});
    ASSERT_EQ(failed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The refusal came before the factory was asked, so no presenter was made for the wrong
    // program.
    EXPECT_EQ(presenters, 0);

    // The request still waits: the app's own presentation takes it (and the agent, serving
    // only public key credential requests, refuses this one).
    {
        std::lock_guard lock(mutex);
        caller = "/usr/bin/test-app";
    }
    std::promise<std::optional<Error>> presented;
    JWXAuthorizationRemotePresenter(app.transport())
        .presentWithWindow(std::make_shared<JWXPresentationAnchor>(JWXPresentationAnchor{"0x1", "test"}), endpoint,
                           [&](std::shared_ptr<JWXCredentialProtocol>, std::optional<Error> error) { presented.set_value(error); });
    auto presentedFuture = presented.get_future();
    ASSERT_EQ(presentedFuture.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto refusal = presentedFuture.get();
    ASSERT_TRUE(refusal);
    // Any refusal would set an error, one over identity included. The text shows that this one
    // concerns the kind of request, so the app did get past the identity check.
    EXPECT_NE(refusal->localizedDescription().find("public key credential requests only"), std::string::npos) << refusal->localizedDescription();
    // Stopped while the socket directory and the locals that the resolver and the factory refer to
    // still exist.
    listener->stop();
    ::unsetenv("LUMORA_IPC_DIR");
}

}  // namespace agent_view_service
