// The request machinery of provider extensions: how a request with and without interface
// connects, when the watchdog ends the extension, and how cancellations and interruptions
// reach the subclass hooks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/RequestPanes/Tests/FakeExtensionPlatform.h"
#include "Keystile/RequestPanes/HZExtensionRequestExtras.h"
#include "Keystile/RequestPanes/HZExtensionViewController.h"
#include "Keystile/RequestPanes/HZExtensionRemoteViewController.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Interface.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

namespace {

using namespace std::chrono_literals;
using namespace keystile_testing;

struct Failure {
    std::optional<outside::Error> error;
    bool hadCompletion = false;
};

class Controller : public _HZExtensionViewController {
public:
    Controller(ExtensionPtr extension, Machinery machinery) : _HZExtensionViewController(std::move(extension), std::move(machinery)) {}
    static std::shared_ptr<Controller> make(ExtensionPtr extension, Machinery machinery) {
        return std::make_shared<Controller>(std::move(extension), std::move(machinery));
    }
    void _requestDidFailWithError(std::optional<outside::Error> error, Completion completion) override {
        failures.push_back({error, completion != nullptr});
        if (completion) completion();
    }
    void _nonUIRequestDidRequireUserInteraction() override { ++userInteractionRequests; }

    std::vector<Failure> failures;
    int userInteractionRequests = 0;
    int connections = 0;
};

class ExtensionViewControllerTest : public ::testing::Test {
protected:
    ExtensionViewControllerTest() {
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            std::lock_guard lock(logMutex_);
            logged_.push_back(r.message);
        });
    }
    ~ExtensionViewControllerTest() override { outside::log::setSinkForTesting(nullptr); }
    bool logged(const std::string& message) {
        std::lock_guard lock(logMutex_);
        return std::find(logged_.begin(), logged_.end(), message) != logged_.end();
    }
    std::shared_ptr<Controller> startNonUI(ExtensionPtr extension, bool allowUI, const std::string& id = "R1") {
        auto controller = Controller::make(std::move(extension), platform_.machinery());
        controller->_beginNonUIRequestAllowingRequestingUI(allowUI, [raw = controller.get()](auto remote) {
            if (remote) ++raw->connections;
        });
        platform_.connect(platform_.pending.size() - 1, id);
        scheduler_.runUntilIdle();
        return controller;
    }

    outside::dispatch::TestScheduler scheduler_;
    FakePlatform platform_;
    std::mutex logMutex_;
    std::vector<std::string> logged_;
    ExtensionPtr extension_ = makeExtension();
};

TEST_F(ExtensionViewControllerTest, ARequestWithoutInterfaceConnectsWithoutShowingAnything) {
    auto controller = startNonUI(extension_, true);
    EXPECT_EQ(controller->connections, 1);
    EXPECT_EQ(controller->nonUIHostContext(), platform_.contexts["R1"]);
    EXPECT_EQ(platform_.contexts["R1"]->delegate(), controller);
    EXPECT_TRUE(controller->hasNonUIRequestTimer());
    EXPECT_EQ(controller->nonUIRequestTimerTolerance(), std::optional<std::chrono::nanoseconds>(200ms));
    EXPECT_FALSE(controller->remoteViewController());
    EXPECT_TRUE(controller->view().subviews.empty());
    EXPECT_TRUE(controller->userInfo().empty());
    EXPECT_FALSE(controller->dismissOnBackground());
}

TEST_F(ExtensionViewControllerTest, ARequestWithInterfaceEmbedsOneViewPinnedToAllFourEdges) {
    auto controller = Controller::make(extension_, platform_.machinery());
    controller->_beginRequestWithConnectionHandler([&](auto remote) { EXPECT_EQ(remote, platform_.remote); });
    EXPECT_FALSE(controller->hasNonUIRequestTimer());
    platform_.connect(0, "R1");
    scheduler_.runUntilIdle();
    ASSERT_TRUE(controller->remoteViewController());
    const auto& view = controller->view();
    const void* remoteView = &controller->remoteViewController()->view();
    ASSERT_EQ(view.subviews, std::vector<const void*>{remoteView});
    EXPECT_FALSE(controller->remoteViewController()->view().translatesAutoresizingMaskIntoConstraints);
    EXPECT_EQ(controller->childViewControllers().size(), 1u);
    using A = outside::ui::LayoutAttribute;
    ASSERT_EQ(view.constraints.size(), 4u);
    const A edges[] = {A::left, A::top, A::right, A::bottom};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(view.constraints[i], (outside::ui::LayoutConstraint{remoteView, edges[i], outside::ui::LayoutRelation::equal, &view,
                                                                       edges[i], 1, 0}));
    }
    // No time limit: the user takes as long as they need.
    scheduler_.advance(1h);
    EXPECT_TRUE(platform_.ended.empty());
    EXPECT_TRUE(controller->failures.empty());
}

// A request that ends (completed, or cancelled by the extension) before 3 seconds never meets
// the watchdog; one that does not is ended at 3 seconds and fails as interrupted.
TEST_F(ExtensionViewControllerTest, TheWatchdogEndsOnlyARequestThatDidNotEndInTime) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> end;
        std::size_t failures;
    } cases[] = {
        {"completes", [](FakePlatform&) {}, 0},
        {"cancels",
         [](FakePlatform& p) {
             p.contexts["R1"]->prepareToCancelRequestWithError(outside::Error("com.example", 7), [] {});
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform_ = FakePlatform{};
        auto controller = startNonUI(extension_, true);
        c.end(platform_);
        extension_->requestCompleted("R1", {});
        scheduler_.advance(2900ms);
        scheduler_.advance(10s);
        EXPECT_TRUE(platform_.ended.empty());
        EXPECT_FALSE(controller->hasNonUIRequestTimer());
        EXPECT_EQ(controller->failures.size(), c.failures);
    }

    platform_ = FakePlatform{};
    auto silent = startNonUI(extension_, true);
    scheduler_.advance(2900ms);
    EXPECT_TRUE(platform_.ended.empty());
    scheduler_.advance(100ms);
    EXPECT_EQ(platform_.ended, std::vector<std::string>{"R1"});
    EXPECT_TRUE(logged("Killing extension due to timeout during non-UI request"));
    ASSERT_EQ(silent->failures.size(), 1u);
    EXPECT_EQ(silent->failures[0].error, outside::Error(outside::desktop::kGeneralErrorDomain, 4097));
    EXPECT_FALSE(silent->failures[0].hadCompletion);
}

// A platform whose start answers late: the watchdog firing first has no process to end, so it
// ends the request itself, once; an extension connecting after that is ended and never used.
TEST_F(ExtensionViewControllerTest, TheWatchdogEndsARequestThatHasNotConnectedYet) {
    auto controller = Controller::make(extension_, platform_.machinery());
    controller->_beginNonUIRequestAllowingRequestingUI(true, [raw = controller.get()](auto) { ++raw->connections; });
    scheduler_.advance(3s);
    EXPECT_TRUE(logged("Killing extension due to timeout during non-UI request"));
    EXPECT_TRUE(platform_.ended.empty());
    ASSERT_EQ(controller->failures.size(), 1u);
    EXPECT_EQ(controller->failures[0].error, outside::Error(outside::desktop::kGeneralErrorDomain, 4097));
    EXPECT_FALSE(controller->hasNonUIRequestTimer());

    platform_.connect(0, "R1");
    scheduler_.runUntilIdle();
    EXPECT_EQ(platform_.ended, std::vector<std::string>{"R1"});
    EXPECT_EQ(controller->connections, 0);
    EXPECT_FALSE(controller->nonUIHostContext());
    EXPECT_EQ(controller->failures.size(), 1u) << "the late end is not reported again";
}

TEST_F(ExtensionViewControllerTest, ADebuggableExtensionIsKeptAliveAfterTheTimeout) {
    for (const char* entitlement : {"get-task-allow", "com.zantic.security.get-task-allow"}) {
        SCOPED_TRACE(entitlement);
        platform_ = FakePlatform{};
        auto controller = startNonUI(makeExtension({{entitlement, outside::Value(true)}}), true);
        scheduler_.advance(5s);
        EXPECT_TRUE(platform_.ended.empty());
        EXPECT_TRUE(controller->failures.empty());
        EXPECT_FALSE(controller->hasNonUIRequestTimer());
        EXPECT_TRUE(logged("Extension would ordinarily be killed due to timeout, but is kept alive for debugging"));
    }
    platform_ = FakePlatform{};
    startNonUI(makeExtension({{"get-task-allow", outside::Value(false)}}), true);
    scheduler_.advance(5s);
    EXPECT_EQ(platform_.ended.size(), 1u);
}

// Handing a credential over does not stop the watchdog: a delegate that keeps the extension's
// completion past 3 seconds sees the extension ended and a failure after the credential.
TEST_F(ExtensionViewControllerTest, ACredentialHeldPastTheTimeoutStillMeetsTheWatchdog) {
    struct Holding : Controller {
        using Controller::Controller;
        using Controller::prepareToCompleteRequestWithHostContext;
        void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                     std::shared_ptr<const HZPasswordCredential> credential, Completion completion) override {
            received = credential;
            held = std::move(completion);
        }
        std::shared_ptr<const HZPasswordCredential> received;
        Completion held;
    };
    auto controller = std::make_shared<Holding>(extension_, platform_.machinery());
    controller->_beginNonUIRequestAllowingRequestingUI(true, [](auto) {});
    platform_.connect(0, "R1");
    scheduler_.runUntilIdle();
    platform_.contexts["R1"]->prepareToCompleteRequestWithSelectedCredential(std::make_shared<HZPasswordCredential>("ann", "pw"), [] {});
    ASSERT_TRUE(controller->received);
    EXPECT_TRUE(controller->hasNonUIRequestTimer());
    scheduler_.advance(3s);
    EXPECT_EQ(platform_.ended.size(), 1u);
    ASSERT_EQ(controller->failures.size(), 1u);
    EXPECT_EQ(controller->failures[0].error->code, 4097);
}

// User interaction required turns a request without interface into one with it only when the
// request allows it and the cancel comes from that request's own host context.
TEST_F(ExtensionViewControllerTest, UserInteractionRequiredReRunsOnlyWhereAllowed) {
    const outside::Error needsUser(std::string(HZExtensionErrorDomain), HZExtensionErrorCodeUserInteractionRequired);
    struct Case {
        const char* name;
        bool allowUI;
        bool fromOtherContext;
        bool reRuns;
    } cases[] = {
        {"allowed", true, false, true},
        {"notAllowed", false, false, false},
        {"otherContext", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform_ = FakePlatform{};
        auto controller = startNonUI(extension_, c.allowUI);
        auto context = c.fromOtherContext ? std::make_shared<_HZCredentialProviderExtensionHostContext>() : platform_.contexts["R1"];
        context->setDelegate(controller);
        int completions = 0;
        context->prepareToCancelRequestWithError(needsUser, [&] { ++completions; });
        scheduler_.runUntilIdle();
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(controller->hasNonUIRequestTimer());
        EXPECT_EQ(controller->userInteractionRequests, c.reRuns ? 1 : 0);
        ASSERT_EQ(controller->failures.size(), c.reRuns ? 0u : 1u);
        if (!c.reRuns) {
            EXPECT_EQ(controller->failures[0].error, needsUser);
            EXPECT_TRUE(controller->failures[0].hadCompletion);
        }
    }
    // The same error from a request with interface fails it.
    platform_ = FakePlatform{};
    auto ui = Controller::make(extension_, platform_.machinery());
    ui->_beginRequestWithConnectionHandler([](auto) {});
    platform_.connect(0, "R2");
    scheduler_.runUntilIdle();
    platform_.contexts["R2"]->prepareToCancelRequestWithError(needsUser, [] {});
    scheduler_.runUntilIdle();
    EXPECT_EQ(ui->userInteractionRequests, 0);
    EXPECT_EQ(ui->failures.size(), 1u);
}

// A request with an interface fails with the start's error; one without fails with no error
// value (the error is only logged). Either way the failure is reported once and logged.
TEST_F(ExtensionViewControllerTest, AFailedStartFailsWithItsErrorOnlyWithAnInterface) {
    const outside::Error refused("com.example", 3);
    for (bool nonUI : {false, true}) {
        SCOPED_TRACE(nonUI);
        platform_ = FakePlatform{};
        auto controller = Controller::make(extension_, platform_.machinery());
        if (nonUI) {
            controller->_beginNonUIRequestAllowingRequestingUI(true, [](auto) { ADD_FAILURE() << "connected"; });
        } else {
            controller->_beginRequestWithConnectionHandler([](auto) { ADD_FAILURE() << "connected"; });
        }
        std::exchange(platform_.pending[0], nullptr)(std::nullopt, nullptr, refused);
        scheduler_.runUntilIdle();
        ASSERT_EQ(controller->failures.size(), 1u);
        EXPECT_EQ(controller->failures[0].error, nonUI ? std::nullopt : std::optional(refused));
        std::lock_guard lock(logMutex_);
        EXPECT_TRUE(std::any_of(logged_.begin(), logged_.end(),
                                [](const std::string& m) { return m.starts_with("Failed to get remote view controller: "); }));
    }
}

TEST_F(ExtensionViewControllerTest, TheHostContextAnswersTheExtensionAtOnceWithoutADelegate) {
    auto context = std::make_shared<_HZCredentialProviderExtensionHostContext>();
    int completions = 0;
    auto count = [&] { ++completions; };
    context->prepareToCompleteRequestWithSelectedCredential(nullptr, count);
    context->prepareToCompleteAssertionRequestWithSelectedPasskeyCredential(nullptr, count);
    context->prepareToCompleteRegistrationRequestWithSelectedPasskeyCredential(nullptr, count);
    context->prepareToCompleteOneTimeCodeRequestWithSelectedCredential(nullptr, count);
    context->prepareToCompleteExtensionConfigurationRequestWithCompletion(count);
    context->prepareToCancelRequestWithError(outside::Error("d", 1), count);
    EXPECT_EQ(completions, 6);
    // A delegate that overrides nothing answers the same way.
    auto plain = std::make_shared<_HZCredentialProviderExtensionHostContextDelegate>();
    context->setDelegate(plain);
    context->prepareToCompleteRequestWithSelectedCredential(nullptr, count);
    context->prepareToCompleteExtensionConfigurationRequestWithCompletion(count);
    EXPECT_EQ(completions, 8);
    // The operations the host context itself never forwards answer at once as well.
    plain->prepareToCompleteSavePasswordRequestWithHost(*context, count);
    plain->prepareToCompleteGenerateVorerodidRequestWithHost(*context, nullptr, count);
    plain->prepareToCancelRequestWithHostContext(*context, outside::Error("d", 1), count);
    EXPECT_EQ(completions, 11);
}

// Through the extension host context protocol any extension host context delegate may be set:
// it hears of cancellations, and what only a credential provider delegate takes is answered at
// once.
TEST_F(ExtensionViewControllerTest, APlainExtensionHostContextDelegateHearsOnlyCancellations) {
    struct Plain : _HZExtensionHostContextDelegate {
        std::vector<std::int64_t> cancelled;
        void prepareToCancelRequestWithHostContext(_HZCredentialProviderExtensionHostContext&, outside::Error error, Completion) override {
            cancelled.push_back(error.code);
        }
    };
    auto context = std::make_shared<_HZCredentialProviderExtensionHostContext>();
    auto plain = std::make_shared<Plain>();
    _HZExtensionHostContext& protocol = *context;
    protocol.setDelegate(plain);
    EXPECT_EQ(protocol.delegate(), plain);
    EXPECT_FALSE(context->credentialProviderDelegate());
    int completions = 0;
    auto count = [&] { ++completions; };
    context->prepareToCompleteRequestWithSelectedCredential(nullptr, count);
    context->prepareToCompleteExtensionConfigurationRequestWithCompletion(count);
    EXPECT_EQ(completions, 2);
    // The delegate took the cancellation and, as it did not call it, holds its completion.
    context->prepareToCancelRequestWithError(outside::Error("d", 7), count);
    EXPECT_EQ(plain->cancelled, std::vector<std::int64_t>{7});
    EXPECT_EQ(completions, 2);
}

// A controller that nobody keeps lives until its request ends or the watchdog fires, so a
// report is delivered and the extension still meets the watchdog; late finish notices of a
// controller that is gone are dropped.
TEST_F(ExtensionViewControllerTest, AControllerNobodyKeepsLivesUntilTheWatchdogFires) {
    std::weak_ptr<Controller> weak;
    {
        auto controller = startNonUI(extension_, false);
        weak = controller;
    }
    EXPECT_FALSE(weak.expired());
    scheduler_.advance(3s);
    scheduler_.runUntilIdle();
    EXPECT_EQ(platform_.ended.size(), 1u);
    EXPECT_TRUE(weak.expired());
    extension_->requestInterrupted("R1");  // nobody left to hear it
    scheduler_.runUntilIdle();
}

// The platform's way of ending the extension: the request host kills the child it started for
// this request at once (signal 9, no chance to clean up), and the end reaches the controller as
// an interrupted request.
TEST(ExtensionViewControllerPlatformTest, EndingTheExtensionKillsOnlyItsOwnChildAtOnce) {
    outside::testing::TemporaryDirectory dir;
    const auto program = dir / "extension";
    const auto askedToExit = dir / "asked-to-exit";
    // Leaves a mark when asked to exit (SIGTERM): a kill leaves none.
    std::ofstream(program) << "#!/bin/sh\ntrap 'touch " << askedToExit.string() << "; exit 5' TERM\nprintf ready >&3\nwhile :; do sleep 0.05; done\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    auto host = outside::desktop::ExtensionRequestHost::make();
    outside::desktop::ExtensionRequestHost::setShared(host);
    auto extension = makeExtension({}, program);
    std::mutex mutex;
    std::condition_variable condition;
    bool interrupted = false;
    outside::desktop::Extension::RequestCallbacks callbacks;
    callbacks.interrupted = [&](const std::string&) {
        std::lock_guard lock(mutex);
        interrupted = true;
        condition.notify_all();
    };
    extension->setRequestCallbacks(callbacks);
    auto begun = host->beginExtensionRequest(extension);
    ASSERT_TRUE(begun.ok());
    char ready[8];
    ASSERT_GT(::recv(begun->hostSocket.get(), ready, sizeof ready, 0), 0);
    const pid_t pid = *host->processIdentifierForRequest(begun->identifier);

    _HZExtensionViewController::Machinery::platform().endExtensionProcess(extension, begun->identifier);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(condition.wait_for(lock, 20s, [&] { return interrupted; }));
    int status;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);  // already reaped
    EXPECT_FALSE(std::filesystem::exists(askedToExit)) << "the extension was asked to exit instead of killed";
    outside::desktop::ExtensionRequestHost::setShared(nullptr);
}

// The platform's start of a request, against real programs: the test provider extension, one
// that never answers, and none at all.
class ExtensionInstantiationTest : public ::testing::Test {
protected:
    struct Outcome {
        std::optional<std::string> requestIdentifier;
        std::shared_ptr<HZExtensionRemoteViewController> viewController;
        std::optional<outside::Error> error;
    };
    ExtensionInstantiationTest() { outside::desktop::ExtensionRequestHost::setShared(host_); }
    ~ExtensionInstantiationTest() override { outside::desktop::ExtensionRequestHost::setShared(nullptr); }

    static std::filesystem::path providerHelper() {
        const char* bin = std::getenv("LUMORA_BINARY_DIR");
        return std::filesystem::path(bin ? bin : LUMORA_BINARY_DIR) / "bin" / "ProviderExtensionTestHelper";
    }
    // A program that takes its request and never says a word.
    std::filesystem::path silentProgram() {
        const auto program = dir_ / "silent-extension";
        std::ofstream(program) << "#!/bin/sh\nwhile :; do sleep 0.05; done\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    }
    static ExtensionPtr makeProvider(const std::filesystem::path& program, std::int64_t platform = 1) {
        outside::desktop::BundleRecord record;
        record.kind = outside::desktop::BundleRecordKind::ApplicationExtension;
        record.bundleIdentifier = "com.example.Vault.AutoFill";
        record.executable = program;
        record.platform = platform;
        record.extensionPointIdentifier = std::string(XJCredentialProviderExtensionPointIdentifier);
        return std::make_shared<Extension>(record, std::nullopt, std::weak_ptr<outside::desktop::ExtensionRegistry>{});
    }
    // Instantiates and waits until the handler ran, which it does once only; `meanwhile` runs
    // before the wait.
    Outcome instantiate(const ExtensionPtr& extension, const std::function<void()>& meanwhile = {}) {
        auto calls = std::make_shared<std::vector<Outcome>>();
        auto mutex = std::make_shared<std::mutex>();
        auto condition = std::make_shared<std::condition_variable>();
        _hz_instantiateViewControllerWithConnectionHandler(extension, [=](std::optional<std::string> identifier, auto viewController, auto error) {
            std::lock_guard lock(*mutex);
            calls->push_back({identifier, viewController, error});
            condition->notify_all();
        });
        if (meanwhile) meanwhile();
        std::unique_lock lock(*mutex);
        EXPECT_TRUE(condition->wait_for(lock, 20s, [&] { return !calls->empty(); }));
        EXPECT_EQ(calls->size(), 1u);
        return calls->empty() ? Outcome{} : calls->front();
    }

    outside::testing::TemporaryDirectory dir_;
    std::shared_ptr<outside::desktop::ExtensionRequestHost> host_ = outside::desktop::ExtensionRequestHost::make();
};

// A native desktop extension is asked for its service view controller, which is connected to
// the request's context before the handler hears of the request.
TEST_F(ExtensionInstantiationTest, ANativeExtensionsViewControllerComesOnceItIsConnectedToTheRequest) {
    auto extension = makeProvider(providerHelper());
    auto outcome = instantiate(extension);
    ASSERT_TRUE(outcome.requestIdentifier);
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.viewController);
    EXPECT_TRUE(outcome.viewController->serviceProxy());
    EXPECT_TRUE(_hz_auxiliaryRemoteObjectWithRequestID(extension, *outcome.requestIdentifier));
    host_->endProcessForRequest(*outcome.requestIdentifier, std::chrono::milliseconds::zero());
}

// Every way a request gives no view controller calls the handler once: a program that cannot
// start (the error alone), an extension for a handheld platform (the request, and why), and a
// program that goes before it gives its service view controller (the error alone).
TEST_F(ExtensionInstantiationTest, EachFailureReachesTheHandlerOnce) {
    struct Case {
        const char* name;
        std::function<ExtensionPtr()> extension;
        bool endsItsProgram;
        bool keepsTheRequest;
    };
    const Case cases[] = {
        {"no program", [] { return makeProvider("/nonexistent/extension"); }, false, false},
        {"handheld", [&] { return makeProvider(silentProgram(), 2); }, false, true},
        {"handheld app rebuilt for the desktop", [&] { return makeProvider(silentProgram(), 6); }, false, true},
        {"program that goes", [&] { return makeProvider(silentProgram()); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto extension = c.extension();
        auto outcome = instantiate(extension, [&] {
            if (c.endsItsProgram) host_->killProcessesOfExtension(*extension);
        });
        EXPECT_EQ(outcome.requestIdentifier.has_value(), c.keepsTheRequest);
        EXPECT_FALSE(outcome.viewController);
        EXPECT_TRUE(outcome.error);
        host_->killProcessesOfExtension(*extension);
    }
}

// The request interruption block cancels an interrupted request at the extension, with no
// finish handlers installed; only a credential provider extension whose request's connection
// follows the credential provider context protocol gives the auxiliary remote object.
TEST_F(ExtensionInstantiationTest, AnInterruptedRequestIsCancelledAndOnlyTheProviderProtocolReachesTheExtension) {
    auto extension = makeProvider(providerHelper());
    auto outcome = instantiate(extension);
    ASSERT_TRUE(outcome.requestIdentifier);
    const std::string identifier = *outcome.requestIdentifier;

    EXPECT_TRUE(_hz_auxiliaryRemoteObjectWithRequestID(extension, identifier));
    EXPECT_FALSE(_hz_auxiliaryRemoteObjectWithRequestID(extension, "another request"));
    auto connection = _hz_connectionForRequestIdentifier(extension, identifier);
    ASSERT_TRUE(connection);
    connection->setRemoteObjectInterface(outside::ipc::Interface::make("SomeOtherProtocol"));
    EXPECT_FALSE(_hz_auxiliaryRemoteObjectWithRequestID(extension, identifier));
    connection->setRemoteObjectInterface(_HZCredentialProviderExtensionHostContext::auxiliaryVendorInterface());
    EXPECT_TRUE(_hz_auxiliaryRemoteObjectWithRequestID(extension, identifier));
    EXPECT_FALSE(_hz_auxiliaryRemoteObjectWithRequestID(Extension::webExtensionFolder(dir_.path(), "com.example.web", "Web", "kind"), identifier));

    std::vector<std::string> cancelled;
    extension->setCancelRequestHandler([&](const std::string& requestIdentifier) { cancelled.push_back(requestIdentifier); });
    extension->requestInterrupted("R9");
    EXPECT_EQ(cancelled, std::vector<std::string>{"R9"});
    extension->setCancelRequestHandler({});
    host_->endProcessForRequest(identifier, std::chrono::milliseconds::zero());
}

}  // namespace
