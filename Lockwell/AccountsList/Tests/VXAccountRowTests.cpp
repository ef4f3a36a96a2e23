#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Lockwell/Tests/Support/AccountRowTitleGuide.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using TitleKind = VXAccountRow::TitleLayout::Kind;
using SubtitleKind = VXAccountRow::SubtitleLayout::Kind;

VXAccount mock(std::optional<std::string> user, std::optional<std::string> title, std::string domain = "mail.example") {
    VXAccount::MockData data;
    data.user = std::move(user);
    data.customTitle = std::move(title);
    data.userVisibleDomain = domain;
    data.highLevelDomain = domain;
    data.sites = {domain};
    return VXAccount(std::move(data));
}

VXAccount saved(std::function<void(KRTSavedAccount::Fields&)> edit) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "unique";
    fields.persistentIdentifier = "persistent";
    fields.user = "alice";
    fields.password = "correct horse";
    fields.customTitle = "Mailbox";
    edit(fields);
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

TEST(AccountRowTextTest, TitlesFollowTheLayoutAndTheKindOfAccount) {
    // Its website is the account's own service name, never its sign-in record's.
    const auto siwz = saved([](auto& f) {
        f.password.reset();
        f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Mail App"};
    });
    const auto namedSiwz = saved([](auto& f) {
        f.password.reset();
        f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Mail App"};
        f.serviceName = "Mail";
    });
    struct Case {
        const char* name;
        VXAccount account;
        VXAccountRow::TitleLayout layout;
        std::string text;
        std::optional<int> matchingType;
    };
    const Case cases[] = {
        {"custom is verbatim and never highlighted", mock("alice", "Mailbox"), VXAccountRow::TitleLayout::customText("Pinned"), "Pinned", std::nullopt},
        {"title", mock("alice", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::title), "Mailbox", 3},
        {"title without custom title is the domain", mock("alice", std::nullopt), VXAccountRow::TitleLayout::of(TitleKind::title), "mail.example", 3},
        {"domain", mock("alice", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::domain), "mail.example", 1},
        {"title and user name", mock("alice", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::titleAndUsername), "Mailbox (alice)", 1},
        {"title and empty user name", mock("", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::titleAndUsername), "Mailbox", 1},
        {"title and missing user name", mock(std::nullopt, "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::titleAndUsername), "Mailbox", 1},
        {"domain and user name", mock("alice", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::domainAndUsername), "mail.example (alice)", 1},
        {"user name missing", mock(std::nullopt, "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::username), "no user name", 1},
        {"user name empty", mock("", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::username), "no user name", 1},
        {"never-save marker", saved([](auto& f) { f.userIsNeverSaveMarker = true; }), VXAccountRow::TitleLayout::of(TitleKind::username),
         "never saved", 1},
        {"sign-in account title", siwz, VXAccountRow::TitleLayout::of(TitleKind::title), "Mailbox", 4},
        {"sign-in account without service name", siwz, VXAccountRow::TitleLayout::of(TitleKind::domain), "", 4},
        {"sign-in account with a service name", namedSiwz, VXAccountRow::TitleLayout::of(TitleKind::domain), "Mail", 4},
    };
    for (const auto& c : cases) {
        const auto title = VXAccountRow::titleText(c.account, c.layout);
        EXPECT_EQ(title.text, c.text) << c.name;
        EXPECT_EQ(title.matchingType, c.matchingType) << c.name;
    }
}

// Answers the saved accounts' questions about shared groups while it lives: group-1 is
// "Family", and accounts of the user "alice" have a twin in another group.
struct SharedGroupLookupsScope {
    SharedGroupLookupsScope()
        : previous(KRTSavedAccount::setSharedGroupLookups({
              [](const KRTSavedAccount::GroupID& id) { return id.rawValue == "group-1" ? std::optional<std::string>("Family") : std::nullopt; },
              [](const KRTSavedAccount& record) { return record.user() == "alice"; },
          })) {}
    ~SharedGroupLookupsScope() { KRTSavedAccount::setSharedGroupLookups(std::move(previous)); }
    KRTSavedAccount::SharedGroupLookups previous;
};

TEST(AccountRowTextTest, SubtitlesFollowTheLayoutAndARecoveryKeyAlwaysSaysWhatItIs) {
    SharedGroupLookupsScope lookups;
    struct Case {
        const char* name;
        VXAccount account;
        VXAccountRow::SubtitleLayout layout;
        std::string text;
        bool differentiate = true;
    };
    const auto shared = saved([](auto& f) { f.sharedGroupID = KRTSavedAccount::GroupID{"group-1"}; });
    const auto lonely = saved([](auto& f) {
        f.user = "carol";
        f.sharedGroupID = KRTSavedAccount::GroupID{"group-1"};
    });
    const auto unknownGroup = saved([](auto& f) { f.sharedGroupID = KRTSavedAccount::GroupID{"group-2"}; });
    auto sharedMock = mock("alice", "Mailbox");
    const auto username = VXAccountRow::SubtitleLayout::of(SubtitleKind::username);
    const Case cases[] = {
        {"a shared account told apart by its group", shared, username, "alice — Family"},
        {"not where the list turns it off", shared, username, "alice", false},
        {"not without another like it", lonely, username, "carol"},
        {"not without a group name", unknownGroup, username, "alice"},
        {"never outside a group", saved([](auto&) {}), username, "alice"},
        {"never for demonstration data", sharedMock, username, "alice"},
        {"only in the username layout", shared, VXAccountRow::SubtitleLayout::of(SubtitleKind::domain), "Mailbox"},
        {"user name", mock("alice", "Mailbox"), VXAccountRow::SubtitleLayout::of(SubtitleKind::username), "alice"},
        {"no user name", mock(std::nullopt, "Mailbox"), VXAccountRow::SubtitleLayout::of(SubtitleKind::username), "no user name"},
        {"domain", mock("alice", "Mailbox"), VXAccountRow::SubtitleLayout::of(SubtitleKind::domain), "mail.example"},
        {"custom", mock("alice", "Mailbox"), VXAccountRow::SubtitleLayout::customText("Shared by Bob", "person"), "Shared by Bob"},
        {"custom title and domain", mock("alice", "Mailbox"), VXAccountRow::SubtitleLayout::of(SubtitleKind::customTitleAndDomain),
         "Mailbox — mail.example"},
        {"custom title equal to the domain shows it once", mock("alice", "mail.example"),
         VXAccountRow::SubtitleLayout::of(SubtitleKind::customTitleAndDomain), "mail.example"},
        {"a case difference is a different title", mock("alice", "Mail.example"),
         VXAccountRow::SubtitleLayout::of(SubtitleKind::customTitleAndDomain), "Mail.example — mail.example"},
        {"recovery key, custom layout", saved([](auto& f) { f.isDiskwardRecoveryKey = true; }),
         VXAccountRow::SubtitleLayout::customText("ignored"), "Diskward Recovery Key"},
    };
    for (const auto& c : cases) EXPECT_EQ(VXAccountRow::subtitleText(c.account, c.layout, c.differentiate), c.text) << c.name;
}

// The groups store knows the group "family" (named "Family"); the dependency store's account
// store lists the accounts by group that the tests set.
struct SharedGroupsTest : ::testing::Test {
    static VXAccount inGroup(const char* group) {
        return saved([=](auto& f) {
            f.protectionSpaces = {{"mail.example", 443, "https", ""}};
            f.sharedGroupID = KRTSavedAccount::GroupID{group};
        });
    }
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    std::shared_ptr<VXGroupsStore> groups = [] {
        auto made = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
        made->groups.set({{KRTSavedAccount::GroupID{"family"}, "Family", ""}});
        return made;
    }();
    std::shared_ptr<VXAccountStore> store = environment.accountStore();
    VXDependencyStoreProxy::Scope scope{
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store).overriding(VXDependencyKeyPaths::groupsStore, groups)};
};

TEST_F(SharedGroupsTest, TheSavedAccountNamesItsGroupAndItsTwinsFromTheGroupsAndAccountStores) {
    const VXAccount family = inGroup("family"), work = inGroup("work");
    store->accountsByGroupID.set({{KRTSavedAccount::GroupID{"family"}, {family}}});
    const KRTSavedAccount& record = *family.savedAccount();
    EXPECT_EQ(record.sharedGroupName(), "Family");
    EXPECT_FALSE(work.savedAccount()->sharedGroupName()) << "a group the groups store does not know";
    EXPECT_FALSE(saved([](auto&) {}).savedAccount()->sharedGroupName()) << "outside any group";
    EXPECT_FALSE(record.hasSameUsernameAndHighLevelDomainAsOtherSharedSavedAccounts());
    store->accountsByGroupID.set({{KRTSavedAccount::GroupID{"family"}, {family}}, {KRTSavedAccount::GroupID{"work"}, {work}}});
    EXPECT_TRUE(record.hasSameUsernameAndHighLevelDomainAsOtherSharedSavedAccounts());
    EXPECT_EQ(VXAccountRow::subtitleText(family, VXAccountRow::SubtitleLayout::of(SubtitleKind::username), true), "alice — Family");
}

TEST(AccountRowTextTest, SharedAccountsAreToldApartOnlyWhenAnotherSharedAccountHasTheSameUserAndSite) {
    auto inGroup = [](const char* group, const char* user, const char* site) {
        return saved([=](auto& f) {
            f.user = user;
            f.protectionSpaces = {{site, 443, "https", ""}};
            f.sharedGroupID = KRTSavedAccount::GroupID{group};
        });
    };
    const auto family = inGroup("family", "alice", "mail.example"), work = inGroup("work", "alice", "mail.example"),
               other = inGroup("work", "bob", "mail.example");
    auto byGroup = std::make_shared<const VXAccountStore::AccountsByGroup>(
        VXAccountStore::AccountsByGroup{{KRTSavedAccount::GroupID{"family"}, {family}}, {KRTSavedAccount::GroupID{"work"}, {work, other}}});
    EXPECT_TRUE(VXAccountRow::hasSameUsernameAndHighLevelDomainAsOtherSharedAccounts(family, byGroup));
    EXPECT_FALSE(VXAccountRow::hasSameUsernameAndHighLevelDomainAsOtherSharedAccounts(other, byGroup));
    EXPECT_FALSE(VXAccountRow::hasSameUsernameAndHighLevelDomainAsOtherSharedAccounts(saved([](auto&) {}), byGroup))
        << "an account outside any group";
    auto withoutWork = std::make_shared<const VXAccountStore::AccountsByGroup>(VXAccountStore::AccountsByGroup{{KRTSavedAccount::GroupID{"family"}, {family}}});
    EXPECT_FALSE(VXAccountRow::hasSameUsernameAndHighLevelDomainAsOtherSharedAccounts(family, withoutWork)) << "a new list is indexed anew";
}

TEST(AccountRowTextTest, AMissingUserNameOrSiteIsLikeNeitherAnEmptyOneNorAnotherMissingOne) {
    auto inGroup = [](const char* group, std::optional<std::string> user, bool withSite) {
        return saved([=](auto& f) {
            f.user = user;
            if (withSite) f.protectionSpaces = {{"mail.example", 443, "https", ""}};
            f.sharedGroupID = KRTSavedAccount::GroupID{group};
        });
    };
    struct Case {
        const char* name;
        VXAccount first, second;
        bool alike;
    };
    const Case cases[] = {
        {"same user name and site", inGroup("family", "alice", true), inGroup("work", "alice", true), true},
        {"no user name and no site in both", inGroup("family", std::nullopt, false), inGroup("work", std::nullopt, false), false},
        {"a missing user name and an empty one", inGroup("family", std::nullopt, true), inGroup("work", "", true), false},
        {"both without a user name, same site", inGroup("family", std::nullopt, true), inGroup("work", std::nullopt, true), true},
    };
    for (const auto& c : cases) {
        auto byGroup = std::make_shared<const VXAccountStore::AccountsByGroup>(
            VXAccountStore::AccountsByGroup{{KRTSavedAccount::GroupID{"family"}, {c.first}}, {KRTSavedAccount::GroupID{"work"}, {c.second}}});
        EXPECT_EQ(VXAccountRow::hasSameUsernameAndHighLevelDomainAsOtherSharedAccounts(c.first, byGroup), c.alike) << c.name;
    }
}

TEST(AccountRowViewTest, TheRowShowsBothLinesAndWrapsOnlyAtAccessibilitySizes) {
    const auto account = mock("alice", "Mailbox");
    for (auto size : {DynamicTypeSize::large, DynamicTypeSize::accessibility2}) {
        const bool accessibility = isAccessibilitySize(size);
        Inspector ui(VXAccountRow{account, VXAccountRow::TitleLayout::of(TitleKind::title), VXAccountRow::SubtitleLayout::of(SubtitleKind::username),
                                  Color::secondary(), ""},
                     EnvironmentValues().with(env::dynamicTypeSize, size));
        EXPECT_EQ(ui.byText("Mailbox").lineLimit(), accessibility ? std::nullopt : std::optional<int>(1));
        EXPECT_EQ(ui.byText("alice").lineLimit(), accessibility ? std::nullopt : std::optional<int>(1));
        EXPECT_EQ(ui.byText("alice").identifier(), "AccountItem");
        // The title's leading edge is the row's title alignment guide, for its containers.
        EXPECT_TRUE(lockwell::testing::statesAccountRowTitleGuide(ui.byText("Mailbox")));
        EXPECT_FALSE(lockwell::testing::statesAccountRowTitleGuide(ui.byText("alice"))) << "only the title states it";
    }
    Inspector custom(VXAccountRow{account, VXAccountRow::TitleLayout::customText("Pinned"),
                                  VXAccountRow::SubtitleLayout::of(SubtitleKind::domain), Color::secondary(), ""});
    EXPECT_NE(custom.byText("Pinned").identifier(), "AccountItem") << "a custom title carries no search identifier";
    EXPECT_EQ(custom.byText("mail.example").lineLimit(), std::nullopt) << "a domain subtitle may wrap";
}

}  // namespace

namespace {

TEST(AccountRowViewTest, ADisabledRowDimsItsTitleAndAProminentBackgroundTurnsOnlyTheSubtitleSecondary) {
    const auto account = mock("alice", "Mailbox");
    const auto row = VXAccountRow{account, VXAccountRow::TitleLayout::of(TitleKind::title),
                                  VXAccountRow::SubtitleLayout::customText("Shared", "person"), Color::red(), ""};
    Inspector disabled(row, EnvironmentValues().with(env::isEnabled, false));
    EXPECT_EQ(disabled.byText("Mailbox")->foreground(), Color::secondary());
    EXPECT_EQ(disabled.byText("Shared")->foreground(), Color::red()) << "the subtitle keeps its colour";
    Inspector prominent(row, EnvironmentValues().with(env::backgroundProminence, BackgroundProminence::increased));
    EXPECT_EQ(prominent.byText("Mailbox")->foreground(), Color::primary());
    EXPECT_EQ(prominent.byText("Shared")->foreground(), Color::secondary());
    bool sawSymbol = false;
    for (const NodeRef& image : prominent.root().allByKind(Kind::image)) {
        if (image.symbol() != "person") continue;
        sawSymbol = true;
        EXPECT_EQ(image->foreground(), Color::red()) << "the accessory symbol keeps the subtitle colour";
    }
    EXPECT_TRUE(sawSymbol);
}

TEST(AccountRowViewTest, OnlyASharedAccountsIconCarriesTheBadge) {
    VXAccount::MockData shared;
    shared.user = "alice";
    shared.customTitle = "Family mail";
    shared.groupID = KRTSavedAccount::GroupID{"family"};
    const struct {
        VXAccount account;
        bool badge;
    } cases[] = {{VXAccount(shared), true}, {mock("bob", "Mailbox"), false}};
    for (const auto& c : cases) {
        Inspector ui(VXAccountRow{c.account, VXAccountRow::TitleLayout::of(TitleKind::title),
                                  VXAccountRow::SubtitleLayout::of(SubtitleKind::username), Color::secondary(), ""});
        EXPECT_EQ(ui.byId("SharedAccountBadge").exists(), c.badge) << c.account.effectiveTitle();
    }
}

TEST(AccountRowViewTest, AnAccountSigningInToAnAppShowsTheAppsIconButASignInServiceAccountDoesNot) {
    const struct {
        const char* name;
        VXAccount account;
        bool appIcon;
    } cases[] = {
        {"an app among its sites", saved([](auto& f) { f.additionalSites = {"app://com.example.mail", "webmail.example"}; }), true},
        {"websites only", saved([](auto& f) { f.additionalSites = {"webmail.example"}; }), false},
        {"a sign-in service account", saved([](auto& f) {
             f.password.reset();
             f.additionalSites = {"app://com.example.mail"};
             f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Mail"};
         }),
         false},
    };
    for (const auto& c : cases) {
        Inspector ui(VXAccountRow{c.account, VXAccountRow::TitleLayout::of(TitleKind::title),
                                  VXAccountRow::SubtitleLayout::of(SubtitleKind::username), Color::secondary(), ""});
        EXPECT_EQ(ui.byType<VXVorerodidIcon>().exists(), c.appIcon) << c.name;
    }
}

TEST_F(SharedGroupsTest, ASharedRowFollowsOtherSharedAccountsStartingToMatchIt) {
    const VXAccount family = inGroup("family");
    store->accountsByGroupID.set({{KRTSavedAccount::GroupID{"family"}, {family}}});
    Inspector ui(VXAccountRow{family, VXAccountRow::TitleLayout::of(TitleKind::title), VXAccountRow::SubtitleLayout::of(SubtitleKind::username),
                              Color::secondary(), ""});
    EXPECT_TRUE(ui.byText("alice").exists());
    store->accountsByGroupID.set({{KRTSavedAccount::GroupID{"family"}, {family}}, {KRTSavedAccount::GroupID{"work"}, {inGroup("work")}}});
    ui.update();
    EXPECT_TRUE(ui.byText("alice — Family").exists()) << "another group now holds the same user name and site";
}

}  // namespace
