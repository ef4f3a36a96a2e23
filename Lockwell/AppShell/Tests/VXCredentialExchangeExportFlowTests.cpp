/*
 * Takes the credential export flow from its sheet to its outcome, with an agent operation and an
 * authenticator that are scripted in process. A test begins a flow, which puts up a sheet;
 * continuing on it asks for the password, and the right password opens the choice of destination.
 * The choice goes through the sheet's delegate to the operation, whose answer becomes the version
 * or the error given to the completion and collected in outcomes. Cancelling ends the flow and the
 * agent's operation. Setup replaces process-wide factories, so teardown has to put them back after
 * the queue has run dry.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Lockwell/AppShell/VXCredentialExchangeExportFlow.h"
#include "Lockwell/ImportExport/VXCredentialExchangeViewController.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

namespace {

using Flow = VXCredentialExchangeExportFlow;

// The agent's operation as the picker's view service reaches it.
struct Operation : _HZAgentCredentialExchangeListenerProxy {
    // Built with an empty connection: the overrides below answer in process, so there is no agent
    // to reach.
    Operation() : _HZAgentCredentialExchangeListenerProxy(Mode::viewService, outside::ipc::Connection::Ptr()) {}
    std::optional<std::string> version = "1.0";
    std::vector<std::string> calls;
    void didSelectImporterApplicationIdentifier(const std::string& identifier,
                                                std::function<void(std::optional<std::string>, std::optional<outside::Error>)> done) override {
        calls.push_back("select:" + identifier);
        // Exactly one of the two arguments is filled. An empty version makes the agent refuse the
        // choice with an error of its own, which the flow reports to the export as cancelled.
        if (version) done(version, std::nullopt);
        else done(std::nullopt, outside::Error("exchange", 1));
    }
    void getExportedCredentialData(std::function<void(std::optional<outside::Data>)>) override {}
    void setTokenForImport(const outside::UUID&) override {}
    void cancelCurrentOperation() override { calls.push_back("cancel"); }
};

// Lets an Inspector host a flow, whose body() is a member of a shared object and not of a view
// value. Two of these are equal when they hold the same flow, since shared pointers compare by
// address.
struct SheetOfFlow {
    std::shared_ptr<Flow> flow;
    bool operator==(const SheetOfFlow&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const { return flow->body(cx); }
};

class ExportFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This program is the password manager app, as the registry knows it.
        std::ofstream(apps / "manager.json") << "{\"bundleIdentifier\": \"com.zantic.Tallykeep\", \"localizedName\": \"Tallykeep\", \"executable\": \""
                                             << std::filesystem::read_symlink("/proc/self/exe").string() << "\"}\n";
        outside::desktop::ApplicationRegistry::setShared(
            std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{apps.path()}, apps / "elections.json"));
        // Both factories capture this, and the first is process-wide, so it must not outlive the
        // fixture.
        outside::auth::LocalAuthenticator::setDefaultFactory([this] { return authenticator; });
        options.exchangeProxyFactory = [this](const std::string&) { return std::static_pointer_cast<_HZAgentCredentialExchangeListenerProxy>(operation); };
    }
    void TearDown() override {
        // Runs first: work still queued may ask for an authenticator or an application record.
        scheduler.runUntilIdle();
        outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
        outside::desktop::ApplicationRegistry::setShared(nullptr);
    }
    // Begins a flow and waits for its sheet.
    std::shared_ptr<Flow> begin() {
        // The completion writes into outcomes, so the fixture has to live until the flow has
        // ended.
        auto flow = Flow::begin("x11:1c", "operation", [this](std::optional<std::string> version, std::optional<outside::Error> error) {
            outcomes.emplace_back(std::move(version), std::move(error));
        }, options);
        scheduler.runUntilIdle();
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(Flow::current().get(), flow) << "the sheet is shown";
        return flow;
    }
    std::shared_ptr<VXCredentialExchangeViewController> sheetOf(const std::shared_ptr<Flow>& flow) {
        // Null when the sheet is of another class, which is why the tests assert on the result
        // before using it.
        return std::dynamic_pointer_cast<VXCredentialExchangeViewController>(flow->sheet());
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory apps;
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    std::shared_ptr<Operation> operation = std::make_shared<Operation>();
    Flow::Options options;
    std::vector<std::pair<std::optional<std::string>, std::optional<outside::Error>>> outcomes;
};

TEST_F(ExportFlowTest, TheDestinationsShowOnlyOnceThePersonsPasswordWasRight) {
    auto flow = begin();
    auto controller = sheetOf(flow);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->exporterBundleID(), "com.zantic.Tallykeep");
    outside::ui::Inspector ui(outside::ui::Element(SheetOfFlow{flow}));
    ASSERT_TRUE(controller->hostedView());
    controller->hostedView()->performContinue();
    scheduler.runUntilIdle();
    auto prompt = flow->authentication.get();
    ASSERT_TRUE(prompt) << "the password is asked over the sheet";
    EXPECT_EQ(prompt->message, "export the selected items");
    // The exporting app's name and bundle reach the prompt.
    EXPECT_EQ(prompt->title, "Tallykeep");
    auto manager = outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier("com.zantic.Tallykeep", false);
    ASSERT_TRUE(manager);
    // The prompt's icon path is compared with a path worked out from the registry, so it holds
    // wherever the temporary directory lies.
    EXPECT_EQ(prompt->callerIconPath, outside::URL::fileURL(manager->bundleURL)->percentEncodedPath());
    // The same prompt object takes both tries: the wrong password leaves it in place with the
    // destinations still hidden, and only the right one removes it.
    prompt->submitPassword("wrong");
    scheduler.runUntilIdle();
    EXPECT_FALSE(controller->hostedView()->showDestinationSelectionScreen.get());
    EXPECT_TRUE(flow->authentication.get()) << "a wrong password keeps the prompt";
    prompt->submitPassword(authenticator->correctPassword);
    scheduler.runUntilIdle();
    EXPECT_TRUE(controller->hostedView()->showDestinationSelectionScreen.get());
    EXPECT_FALSE(flow->authentication.get());
    EXPECT_TRUE(outcomes.empty()) << "the export waits for the person's choice";
    flow->cancel();
    scheduler.runUntilIdle();
    EXPECT_FALSE(Flow::current().get());
}

TEST_F(ExportFlowTest, TheExportHearsTheVersionOrThatTheFlowEndedWithoutOne) {
    struct Case {
        const char* name;
        std::optional<std::string> agreed;     // what the agent answers the choice with
        bool cancelledByTheExport;             // the export's own cancel instead of a choice
    };
    // The first case ends with version 1.0 and the sheet still up; the other two end with a
    // cancelled error and no sheet. In the third the agent would agree to 1.0 but is never asked,
    // since the cancel comes instead of a choice.
    const Case cases[] = {{"a common version", "1.0", false}, {"no common version", std::nullopt, false}, {"the export cancels", "1.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcomes.clear();
        operation->calls.clear();
        operation->version = c.agreed;
        auto flow = begin();
        auto controller = sheetOf(flow);
        ASSERT_TRUE(controller);
        if (c.cancelledByTheExport) flow->cancel();
        else flow->sheet()->delegate.lock()->userDidSelectImportingDestinationWithApplicationIdentifier("TEAM1.org.example.vault", *controller);
        scheduler.runUntilIdle();
        ASSERT_EQ(outcomes.size(), 1u) << "the export hears once";
        if (c.agreed && !c.cancelledByTheExport) {
            EXPECT_EQ(outcomes[0].first, "1.0");
            EXPECT_EQ(Flow::current().get(), flow) << "the sheet stays for the confirmation";
            // An agreed version doesn't end the flow, so this case needs its own cancel before the
            // checks shared by all three.
            flow->cancel();
            scheduler.runUntilIdle();
        } else {
            EXPECT_FALSE(outcomes[0].first);
            ASSERT_TRUE(outcomes[0].second);
            EXPECT_TRUE(outcomes[0].second->is(outside::credentialexchange::errorDomain,
                                               static_cast<std::int64_t>(outside::credentialexchange::ErrorCode::cancelled)));
        }
        EXPECT_FALSE(Flow::current().get()) << "the sheet is gone once the flow ended";
        ASSERT_FALSE(operation->calls.empty());
        EXPECT_EQ(operation->calls.back(), "cancel") << "the agent's operation ends with the flow";
        // Counted again because the first case was cancelled after its version had been reported,
        // and that cancel must not bring a second outcome.
        EXPECT_EQ(outcomes.size(), 1u);
    }
}

}  // namespace
