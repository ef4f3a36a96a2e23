// A passkey the agent made leaves through an exchange file and comes back: the password
// command line exports the store, the passkey is removed, the file is imported, and the agent
// signs in with the imported passkey; the independent verifier accepts the assertion under the
// key registered before the export.
#include "Keyminder/Tests/AgentProcessFixture.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include <cstdlib>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"

using namespace keyminder_test;

namespace {

class ExchangedPasskeyProcessTest : public AgentProcessFixture {};

int passwords(const std::string& arguments) {
    const std::string command = std::string("timeout 60 ") + LUMORA_PASSWORDS_PROGRAM + " " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

}  // namespace

TEST_F(ExchangedPasskeyProcessTest, APasskeyExportedAndImportedAgainSignsInAndTheVerifierAcceptsIt) {
    auto registered = run(KEYMINDER_TEST_APP, "register example.com 0707 11111111");
    ASSERT_EQ(registered["ok"].asBool(), true) << text(registered, "description");
    const auto file = dir.path() / "export.json";
    ASSERT_EQ(passwords("export " + file.string()), 0);
    stopAgent();

    // The passkey is gone from the store: only the file still has it.
    {
        KRTPasskeyStore store(false);
        auto all = store.allPasskeys();
        ASSERT_TRUE(all);
        ASSERT_EQ(all->size(), 1u);
        ASSERT_TRUE(store.deletePasskey(all->front().identifier));
    }
    auto without = run(KEYMINDER_TEST_APP, "assert example.com 22222222");
    EXPECT_NE(without["ok"].asBool(), true) << "signed in with a passkey that was removed";
    stopAgent();

    ASSERT_EQ(passwords("import " + file.string()), 0);
    auto asserted = run(KEYMINDER_TEST_APP, "assert example.com 33333333");
    ASSERT_EQ(asserted["ok"].asBool(), true) << text(asserted, "description");
    EXPECT_EQ(text(asserted, "credentialID"), text(registered, "credentialID"));
    EXPECT_EQ(text(asserted, "userHandle"), "0707");
    EXPECT_TRUE(independentlyVerified(verifierInput(registered, asserted, 0x41, 0x01), dir.path()));
}
