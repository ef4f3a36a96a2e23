// The save action of a password credential and the lookup of the provider that filled one.
#include <gtest/gtest.h>

#include <mutex>

#include "Keystile/Authorization/ProviderData/HZAutoFillCredentialProviderInformationProvider.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialSaveAction.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"

using outside::marrowin::ProtectionSpace;

TEST(PasswordSaveAction, Equality) {
    // Each call makes a new account object, so two calls with the same identifier give separate
    // objects with matching fields. The first case needs that to tell comparison by content from
    // comparison by pointer.
    auto account = [](const char* identifier) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = identifier;
        f.user = "alice";
        return KRTSavedAccount::make(std::move(f));
    };
    HZPasswordCredential::SaveAction base;
    base.action = XJLumoraCredentialStoreActionUpdate;
    base.bestDomain = "example.com";
    // The baseline holds one space, so the cases can tell an absent list, an emptied list and a
    // changed element apart. The port case indexes element 0 and relies on it being there.
    base.protectionSpaces = std::vector<ProtectionSpace>{ProtectionSpace{"example.com", 443, "https", ""}};
    base.existingAccount = account("id-1");

    struct Case {
        const char* name;
        std::function<void(HZPasswordCredential::SaveAction&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"same fields, another account object", [&](auto& a) { a.existingAccount = account("id-1"); }, true},
        {"action", [](auto& a) { a.action = XJLumoraCredentialStoreActionSave; }, false},
        {"no best domain", [](auto& a) { a.bestDomain.reset(); }, false},
        {"absent spaces against a list", [](auto& a) { a.protectionSpaces.reset(); }, false},
        {"empty spaces against a list", [](auto& a) { a.protectionSpaces->clear(); }, false},
        {"another space", [](auto& a) { (*a.protectionSpaces)[0].port = 8443; }, false},
        {"no account", [](auto& a) { a.existingAccount.reset(); }, false},
        {"another account", [&](auto& a) { a.existingAccount = account("id-2"); }, false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps the changes from adding up, so a wrong result points at
        // the one field that the row names.
        auto other = base;
        c.change(other);
        // Compared in both directions, because a comparison that looks at an optional on one side
        // only could answer differently once the operands swap.
        EXPECT_EQ(other == base, c.equal) << c.name;
        EXPECT_EQ(base == other, c.equal) << c.name;
    }
    // Neither side has a space here: one optional is unset, the other holds an empty vector. A
    // comparison that read both as "no spaces" would pass every row above and fail only here.
    HZPasswordCredential::SaveAction absent = base, empty = base;
    absent.protectionSpaces.reset();
    empty.protectionSpaces = std::vector<ProtectionSpace>{};
    EXPECT_FALSE(absent == empty);
}

TEST(AutoFillProviderInformation, ThePasswordManagerStandsAsItsOwnExtension) {
    const std::string manager(outside::keystile::passwordManagerBundleIdentifier);
    struct Case {
        std::string app;
        std::optional<std::string> extension, expected;
    };
    // The application's identifier is filled in as the extension in the first row only: the
    // manager without an extension. The second row shows that a named extension wins, the third
    // that another application gets nothing filled in.
    const Case cases[] = {
        {manager, std::nullopt, manager},
        {manager, "com.zantic.Tallykeep.Other", "com.zantic.Tallykeep.Other"},
        {"com.example.vault", std::nullopt, std::nullopt},
        {"com.example.vault", "com.example.vault.ext", "com.example.vault.ext"},
    };
    for (const auto& c : cases) EXPECT_EQ(HZAutoFillCredentialProviderInformation(c.app, c.extension).extensionBundleID(), c.expected) << c.app;
    // From the core library's provider value, both identifiers as they are.
    EXPECT_FALSE(HZAutoFillCredentialProviderInformation::initWithProvider({manager, std::nullopt}).extensionBundleID());
    // With both identifiers given, the two ways of building agree. They differ for the manager
    // without an extension, where the constructor fills one in and initWithProvider leaves it
    // unset.
    const auto fromProvider = HZAutoFillCredentialProviderInformation::initWithProvider({"com.example.vault", "com.example.vault.ext"});
    EXPECT_EQ(fromProvider.applicationBundleID(), "com.example.vault");
    EXPECT_EQ(fromProvider.extensionBundleID(), "com.example.vault.ext");
}

namespace {

// The agent's AutoFill service on a local listener: it records each sign-in-event question and
// answers with `answer` (none when unset).
class AutoFillService : public outside::ipc::ListenerDelegate {
public:
    // Guards asked and answer, which the method handler and the test body both use. The test takes
    // it before changing the answer and before reading the questions.
    std::mutex mutex;
    std::vector<outside::Value::Array> asked;
    std::optional<KRTVorerodiDignInEvent> answer;

    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        table->on("signInEventForAutoFillOfUsername:password:serviceIdentifierType:serviceIdentifier:hostApplicationBundleIdentifier:"
                  "completionHandler:",
                  [this](outside::ipc::Invocation& i) {
                      std::optional<KRTVorerodiDignInEvent> event;
                      {
                          // The lock covers recording the question and copying the answer. The
                          // reply goes out after the lock is released, so whatever the reply sets
                          // off does not meet a held mutex.
                          std::lock_guard l(mutex);
                          asked.push_back(i.arguments);
                          event = answer;
                      }
                      i.reply({event ? event->encoded() : outside::Value()});
                  });
        // The interface and the method table are in place before resume(), so no message can reach
        // a connection that has nothing to handle it.
        connection->setExportedInterface(KRTKeyminderAutoFillProtocol());
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
};

class AgentLookup : public ::testing::Test {
protected:
    static constexpr const char* kService = "com.example.AutoFill.Test";
    void SetUp() override {
        auto made = outside::ipc::Listener::makeForService(kService);
        // A fatal failure here ends SetUp before the dereference below. The test body is then
        // skipped but TearDown still runs, which is why it checks listener_ first.
        ASSERT_TRUE(made.ok()) << made.error().debugDescription();
        listener_ = *made;
        listener_->setDelegate(service_);
        listener_->resume();
    }
    void TearDown() override {
        if (listener_) listener_->invalidate();
    }
    // Asks the proxy and waits for its one answer.
    std::optional<HZAutoFillCredentialProviderInformation> ask(HZAutoFillCredentialProviderInformationProvider& provider,
                                                                const HZPasswordCredential& credential,
                                                                const HZCredentialServiceIdentifier& service,
                                                                const std::optional<outside::URL>& site) {
        // A list and not a single slot, so that a completion called twice shows up as a count of
        // two.
        std::vector<std::optional<HZAutoFillCredentialProviderInformation>> answers;
        provider.credentialProviderInformationForAutoFill(credential, service, site, "com.example.host",
                                                          [&](auto information) { answers.push_back(std::move(information)); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return !answers.empty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(answers.size(), 1u);
        // The expectations above record a failure but do not return, so a wait that timed out
        // arrives here with an empty list, and front() must not be called on it.
        return answers.empty() ? std::nullopt : answers.front();
    }
    // The order of these members matters: services_ is built from the path of dir_, so dir_ has to
    // be declared first, and it is destroyed after everything that uses it.
    outside::testing::TemporaryDirectory dir_;
    outside::testing::LocalServiceDirectory services_{dir_.path()};
    std::shared_ptr<AutoFillService> service_ = std::make_shared<AutoFillService>();
    std::shared_ptr<outside::ipc::Listener> listener_;
    outside::dispatch::TestScheduler scheduler_;
};

}  // namespace

// The agent proxy answers the lookup: the question names the service (or the site in its place),
// and the event that comes back names the provider.
TEST_F(AgentLookup, TheAgentProxyAsksForTheSiteOrTheService) {
    const auto proxy = std::make_shared<HZKeyminderProxy>(kService);
    const HZPasswordCredential credential("alice", "pw");
    const HZCredentialServiceIdentifier app("com.example.app", HZCredentialServiceIdentifierType::app, "Example");

    // The service has no answer set yet, so this lookup must end with no provider and not with one
    // whose identifiers are empty.
    EXPECT_FALSE(ask(*proxy, credential, app, std::nullopt));
    {
        std::lock_guard l(service_->mutex);
        service_->answer = KRTVorerodiDignInEvent{std::string(outside::keystile::passwordManagerBundleIdentifier), std::nullopt};
    }
    // An app service and a site are passed together. The second question checked at the end shows
    // the outcome: the site's address goes out with type 1, in place of the app's identifier with
    // type 2.
    const auto answer = ask(*proxy, credential, app, outside::URL::parse("https://login.example.com/a"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->applicationBundleID(), outside::keystile::passwordManagerBundleIdentifier);
    // The event named no extension, so the rule for the password manager applies to answers from
    // the agent too. The next lookup, for another application, leaves the extension unset.
    EXPECT_EQ(answer->extensionBundleID(), std::string(outside::keystile::passwordManagerBundleIdentifier));
    {
        std::lock_guard l(service_->mutex);
        service_->answer = KRTVorerodiDignInEvent{"com.example.vault", std::nullopt};
    }
    const auto other = ask(*proxy, credential, HZCredentialServiceIdentifier("example.com", HZCredentialServiceIdentifierType::domain), std::nullopt);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->applicationBundleID(), "com.example.vault");
    EXPECT_FALSE(other->extensionBundleID());

    using outside::Value;
    // Three lookups must have made three questions; a repeated or skipped one changes the count,
    // and the indexes below would no longer match their lookups.
    std::lock_guard l(service_->mutex);
    ASSERT_EQ(service_->asked.size(), 3u);
    // The arguments follow the method's name: user, password, service type, service identifier,
    // host application. The type is 2 for an app, 1 for a URL and 0 for a domain.
    EXPECT_EQ(service_->asked[0], (Value::Array{Value("alice"), Value("pw"), Value(std::int64_t{2}), Value("com.example.app"),
                                                 Value("com.example.host")}));
    EXPECT_EQ(service_->asked[1], (Value::Array{Value("alice"), Value("pw"), Value(std::int64_t{1}), Value("https://login.example.com/a"),
                                                 Value("com.example.host")}));
    EXPECT_EQ(service_->asked[2], (Value::Array{Value("alice"), Value("pw"), Value(std::int64_t{0}), Value("example.com"),
                                                 Value("com.example.host")}));
}
