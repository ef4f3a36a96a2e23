// A provider extension as a real program of its own: the host starts it for a request, the
// credential it gives comes back over the request's connection, and a silent one is ended by
// the watchdog and reaped, the request failing as interrupted.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"

namespace {

using namespace std::chrono_literals;

// Keeps the outcome for the test to read. finished is set after credential and error, so a test
// that waits for it finds both filled in.
struct Delegate : _HZCredentialAuthenticationViewControllerDelegate {
    std::shared_ptr<const HZPasswordCredential> credential;
    std::optional<outside::Error> error;
    bool finished = false;
    void credentialAuthenticationViewControllerDidFinishWithCredential(_HZCredentialAuthenticationViewController&,
                                                                      std::shared_ptr<const HZPasswordCredential> c,
                                                                      std::optional<outside::Error> e, Completion completion) override {
        credential = std::move(c);
        error = std::move(e);
        finished = true;
        completion();
    }
};

class ProviderExtensionProcessTest : public ::testing::Test {
protected:
    // host_ has its value before this body runs, since members are initialised first. Sharing it
    // makes the requests started here countable through host_.
    ProviderExtensionProcessTest() { outside::desktop::ExtensionRequestHost::setShared(host_); }
    // Undoes what is process-wide: the shared host, and the variable that makes the helper silent,
    // which would otherwise carry over into a later test.
    ~ProviderExtensionProcessTest() override {
        outside::desktop::ExtensionRequestHost::setShared(nullptr);
        ::unsetenv("LUMORA_TEST_PROVIDER");
    }
    // Describes the extension by hand, with an empty registry reference, and starts a request for
    // "ann". The caller holds the returned controller; the fixture keeps no reference to it.
    std::shared_ptr<_HZCredentialAuthenticationViewController> start() {
        outside::desktop::BundleRecord record;
        record.kind = outside::desktop::BundleRecordKind::ApplicationExtension;
        record.bundleIdentifier = "com.example.Vault.AutoFill";
        record.extensionPointIdentifier = XJCredentialProviderExtensionPointIdentifier;
        // The environment wins over the path compiled in: with the variable set to /b, the program
        // is /b/bin/ProviderExtensionTestHelper.
        const char* bin = std::getenv("LUMORA_BINARY_DIR");
        record.executable = std::filesystem::path(bin ? bin : LUMORA_BINARY_DIR) / "bin" / "ProviderExtensionTestHelper";
        extension_ = std::make_shared<outside::desktop::Extension>(record, std::nullopt, std::weak_ptr<outside::desktop::ExtensionRegistry>{});
        auto identity = std::make_shared<HZPasswordCredentialIdentity>(
            std::make_shared<HZCredentialServiceIdentifier>("example.com", HZCredentialServiceIdentifierType::domain), "ann", "r1");
        // Must be the same text as the store identifier returned by the option below, since the
        // two are meant to name one store.
        identity->setCredentialIdentityStoreIdentifier("com.example.Vault (T1)");
        auto options = _HZCredentialAuthenticationViewController::Options::platform();
        // The helper is no registered app: the store of its connection is the identity's.
        options.extensionStoreIdentifier = [](const auto&, const auto&) { return std::optional<std::string>("com.example.Vault (T1)"); };
        auto controller = _HZCredentialAuthenticationViewController::initWithExtensionCredentialIdentity(extension_, identity, options);
        controller->setDelegate(delegate_);
        return controller;
    }

    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<outside::desktop::ExtensionRequestHost> host_ = outside::desktop::ExtensionRequestHost::make();
    outside::desktop::ExtensionPtr extension_;
    std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
};

TEST_F(ProviderExtensionProcessTest, TheExtensionsCredentialComesBackAndItsProgramIsLetGo) {
    auto controller = start();
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return delegate_->finished; }, 20s));
    ASSERT_TRUE(delegate_->credential);
    // This password appears nowhere else in the test, so it can only have come from the helper
    // program.
    EXPECT_EQ(delegate_->credential->password(), "from-the-extension");
    EXPECT_FALSE(delegate_->error);
    // The delegate hears the credential before the request is necessarily off the host's books, so
    // this gets a wait of its own.
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return host_->runningRequestCount() == 0; }, 20s));
}

TEST_F(ProviderExtensionProcessTest, ASilentExtensionIsEndedByTheWatchdogAndTheRequestFails) {
    ::setenv("LUMORA_TEST_PROVIDER", "silent", 1);
    // Started after the variable is set, because a program receives its environment when it is
    // launched.
    auto controller = start();
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return controller->nonUIRequestIdentifier().has_value(); }, 20s));
    // Copied so that the same request can still be asked about once it is over.
    const auto id = *controller->nonUIRequestIdentifier();
    ASSERT_TRUE(host_->processIdentifierForRequest(id));
    // Moved only after the process is known to be running. The three seconds pass without a real
    // delay, while the waits around them use real time because the program is a real one.
    scheduler_.advance(3s);  // the watchdog, on the virtual clock
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return delegate_->finished; }, 20s));
    ASSERT_TRUE(delegate_->error);
    EXPECT_EQ(delegate_->error->code, outside::desktop::kConnectionInterruptedErrorCode);
    EXPECT_FALSE(delegate_->credential);
    // The identifier had a process before the clock moved and must have none now, which shows the
    // silent program was not left behind.
    EXPECT_FALSE(host_->processIdentifierForRequest(id));
}

}  // namespace
