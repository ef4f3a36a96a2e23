// The web authentication manager's own records: which operations it knows, and that the
// production and the test manager share none.
#include "Keyminder/Tests/KeyminderTestSupport.h"

namespace {

using keyminder_test::assertionContext;
using keyminder_test::ManagerFixture;
using outside::keyminder::WebAuthenticationManager;

class ManagerStateTest : public ManagerFixture {
protected:
    bool knows(WebAuthenticationManager& which, const outside::UUID& operation) {
        std::optional<bool> answer;
        which.hasOperation(operation, [&](bool found) { answer = found; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(false);
    }
    void clear(const outside::UUID& operation) {
        int done = 0;
        manager->clearOperation(operation, [&] { ++done; });
        scheduler.runUntilIdle();
        EXPECT_EQ(done, 1);
    }
};

TEST_F(ManagerStateTest, OperationsAreKnownOnlyToTheManagerThatBeganThemUntilCleared) {
    auto testManager = makeManager(true);
    EXPECT_FALSE(knows(*manager, outside::UUID::random())) << "a new manager knows no operation";

    auto operation = begin(assertionContext("example.com"));
    ASSERT_TRUE(operation) << operation.error().debugDescription();
    EXPECT_TRUE(knows(*manager, *operation));
    EXPECT_FALSE(knows(*testManager, *operation));

    // Clearing an operation nobody began changes nothing.
    clear(outside::UUID::random());
    EXPECT_TRUE(knows(*manager, *operation));

    clear(*operation);
    EXPECT_FALSE(knows(*manager, *operation));
}

}  // namespace

// Each manager is made with its own passkey store and vaultring coordinator in its mode, and
// holds the process's one sharing group provider.
TEST(ManagerCreation, MakesTheStoreAndCoordinatorOfItsModeAndTakesTheSharedProvider) {
    for (const bool isForTesting : {false, true}) {
        const auto manager = WebAuthenticationManager::managerForTesting(isForTesting);
        EXPECT_EQ(manager->isForTesting(), isForTesting);
        ASSERT_TRUE(manager->passkeyStore());
        EXPECT_EQ(manager->passkeyStore()->isForTesting(), isForTesting);
        ASSERT_TRUE(manager->vaultringCoordinator());
        EXPECT_EQ(manager->vaultringCoordinator()->isForTesting(), isForTesting);
        EXPECT_EQ(manager->sharingGroupProvider(), KRTOngoingSharingGroupProvider::sharedProvider());
        // Only the user's own new passkeys are kept among the saved accounts as well.
        EXPECT_EQ(static_cast<bool>(WebAuthenticationManager::standardDependencies(isForTesting).createdPasskeys), !isForTesting);
    }
}

// A test's collaborators replace a new manager's; what the test leaves absent stays as made.
TEST(ManagerCreation, ReplacedCollaboratorsKeepTheStoreCoordinatorAndProviderLeftAbsent) {
    const auto manager = WebAuthenticationManager::managerForTesting(true);
    const auto store = manager->passkeyStore();
    const auto coordinator = manager->vaultringCoordinator();
    manager->replaceDependenciesForTesting({});
    EXPECT_EQ(manager->passkeyStore(), store);
    EXPECT_EQ(manager->vaultringCoordinator(), coordinator);
    EXPECT_EQ(manager->sharingGroupProvider(), KRTOngoingSharingGroupProvider::sharedProvider());
    WebAuthenticationManager::Dependencies own;
    own.passkeyStore = std::make_shared<KRTPasskeyStore>(true);
    manager->replaceDependenciesForTesting(own);
    EXPECT_EQ(manager->passkeyStore(), own.passkeyStore);
    EXPECT_EQ(manager->vaultringCoordinator(), coordinator);
}
