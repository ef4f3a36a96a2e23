// The public host over the extension controllers: what a controller reports reaches the
// host's delegate with the host itself, even when the delegate lets go of the host meanwhile,
// and the extension is let go on once.
#include <gtest/gtest.h>

#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/RequestPanes/HZCredentialProviderExtensionHost.h"
#include "Keystile/RequestPanes/Tests/FakeExtensionPlatform.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using namespace keystile_testing;
using Host = HZCredentialProviderExtensionHost;

// Records each report and lets go of the host while it reports, as a pane that is done does.
struct ReleasingDelegate : HZCredentialProviderExtensionHostDelegate {
    // The test's owning reference to the host. Once note() resets it, the host has to be kept
    // alive by whatever is delivering the report.
    std::shared_ptr<Host> held;
    std::vector<std::string> calls;
    // Plain pointers, compared by address and not dereferenced, because the host may be gone when
    // the test looks at them.
    std::vector<const Host*> from;
    std::optional<outside::Error> error;
    // The order matters: the call is recorded, then the host is let go, then the completion runs.
    // So the completion has to work after the delegate's reference is gone. Reports that carry no
    // completion leave it null.
    void note(std::string call, Host& host, Completion done = nullptr) {
        calls.push_back(std::move(call));
        from.push_back(&host);
        held.reset();
        if (done) done();
    }
    // No expected list contains "present", so an unwanted request to show an interface would fail
    // the comparison of calls.
    void presentUIForPasswordCredentialAuthenticationViewController(Host& host) override { note("present", host); }
    void credentialAuthenticationViewControllerDidFinishWithCredential(Host& host, std::shared_ptr<const HZPasswordCredential> c,
                                                                      std::optional<outside::Error> e, Completion done) override {
        // This is the one callback that keeps the error; a null credential is what turns the entry
        // into "failure".
        error = std::move(e);
        note(c ? "password" : "failure", host, std::move(done));
    }
    void credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(Host& host, std::shared_ptr<const HZPasskeyAssertionCredential> c,
                                                                                      std::optional<outside::Error>, Completion done) override {
        note(c ? "assertion" : "noAssertion", host, std::move(done));
    }
    // Does not go through note(), because the list is still in use after it is prepared: releasing
    // the host here would drop it before the pick is reported.
    void credentialListViewControllerDidPrepareInterface(Host& host) override {
        calls.push_back("prepared");
        from.push_back(&host);
    }
    void credentialListViewControllerDidFinishWithCredential(Host& host, std::shared_ptr<const HZPasswordCredential> c, Completion done) override {
        note(c ? "listPassword" : "listNothing", host, std::move(done));
    }
};

std::shared_ptr<HZPasskeyCredentialRequest> assertionRequest() {
    // The same 32 bytes of 0x5A are handed back in the assertion credential of the first test, so
    // the answer fits the request.
    return std::make_shared<HZPasskeyCredentialRequest>(nullptr, outside::Data(32, 0x5A), "preferred", std::vector<std::int64_t>{-7},
                                                        HZCredentialRequestType::passkeyAssertion, std::nullopt, nullptr, nullptr);
}

class CredentialProviderExtensionHostTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the delegate and any host it still holds go first
    // and the scheduler goes last.
    outside::dispatch::TestScheduler scheduler_;
    FakePlatform platform_;
    ExtensionPtr extension_ = makeExtension();
    std::shared_ptr<ReleasingDelegate> delegate_ = std::make_shared<ReleasingDelegate>();
};

}  // namespace

TEST_F(CredentialProviderExtensionHostTest, AnAssertionHostReportsWithItselfAndOutlivesItsRelease) {
    struct Case {
        const char* name;
        bool fails;
        std::vector<std::string> calls;
    } cases[] = {
        {"a passkey", false, {"assertion"}},
        {"a failure comes as a password result with the error", true, {"failure"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh platform per case makes index 0 and "R1" below refer to this case's own request.
        // The extension and the scheduler are shared by both cases.
        platform_ = FakePlatform{};
        delegate_ = std::make_shared<ReleasingDelegate>();
        delegate_->held = Host::forPasskeyAssertion(extension_, *assertionRequest(), platform_.machinery());
        ASSERT_TRUE(delegate_->held);
        EXPECT_EQ(delegate_->held->kind(), Host::Kind::authentication);
        // Taken while the host is still held, since the report resets that reference and the
        // address is needed for the comparison afterwards.
        const Host* host = delegate_->held.get();
        // Set before the extension connects, so the delegate is in place for whatever the request
        // reports.
        delegate_->held->setDelegate(delegate_);
        platform_.connect(0, "R1");
        scheduler_.runUntilIdle();
        // Must end at 1: 0 would mean the answer was lost when the host was let go, 2 that the
        // extension was answered twice.
        int extensionAnswered = 0;
        const outside::Error broken(std::string(HZExtensionErrorDomain), 7);
        if (c.fails) {
            platform_.contexts["R1"]->prepareToCancelRequestWithError(broken, [&] { ++extensionAnswered; });
        } else {
            platform_.contexts["R1"]->prepareToCompleteAssertionRequestWithSelectedPasskeyCredential(
                std::make_shared<HZPasskeyAssertionCredential>(outside::Data{1}, "example.com", outside::Data{2}, outside::Data(32, 0x5A), outside::Data(37),
                                                               outside::Data{3}),
                [&] { ++extensionAnswered; });
        }
        scheduler_.runUntilIdle();
        EXPECT_EQ(delegate_->calls, c.calls);
        // Stops the test here if nothing was reported, because the next line reads the first
        // entry.
        ASSERT_EQ(delegate_->from.size(), 1u);
        EXPECT_EQ(delegate_->from[0], host);
        EXPECT_FALSE(delegate_->held);
        EXPECT_EQ(extensionAnswered, 1);
        // The assertion callback ignores its error argument, so there is a stored error to compare
        // in the failing case alone.
        if (c.fails) {
            EXPECT_EQ(delegate_->error, broken);
        }
    }
}

TEST_F(CredentialProviderExtensionHostTest, AListHostPreparesItsInterfaceAndReportsAFailureAsNoPick) {
    delegate_->held = Host::credentialList(
        extension_, std::make_shared<HZPasskeyCredentialRequestParameters>("example.com", outside::Data{1}, "preferred", std::vector<outside::Data>{}, nullptr),
        platform_.machinery());
    ASSERT_TRUE(delegate_->held);
    EXPECT_EQ(delegate_->held->kind(), Host::Kind::credentialList);
    delegate_->held->setDelegate(delegate_);
    delegate_->held->setDismissOnBackground(true);
    EXPECT_TRUE(delegate_->held->dismissOnBackground());
    platform_.connect(0, "R1");
    scheduler_.runUntilIdle();
    ASSERT_EQ(platform_.remote->sent, std::vector<std::string>{"prepareCredentialListForServiceIdentifiers:requestParameters:completionHandler:"});
    // Plays the extension's answer to the prepare message; the "prepared" entry expected below
    // follows from it.
    platform_.remote->completions.at(0)();
    scheduler_.runUntilIdle();
    // The list callback has no error parameter, so an interruption can show itself only as a null
    // credential, which is recorded as "listNothing".
    extension_->requestInterrupted("R1");
    scheduler_.runUntilIdle();
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"prepared", "listNothing"}));
    EXPECT_FALSE(delegate_->held);
}
