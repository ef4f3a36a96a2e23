// Which tip the password manager shows, what each says, and how acknowledgements last.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Keystile/PasswordManagerSupport/HZAccountManagerTips.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/FamilyService.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/LoginItemService.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/ScopedTimeZone.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

using Manager = _HZAccountManagerTipManager;
constexpr double day = 24 * 60 * 60;

// A group of the group sharing with these people (handle, whether it is the user).
VaultringSharingGroup group(std::string id, std::vector<std::pair<std::string, bool>> people) {
    VaultringSharingGroup g;
    g.groupID = std::move(id);
    for (auto& [handle, isMe] : people) {
        VaultringSharingParticipant& p = g.participants.emplace_back();
        p.handle = std::move(handle);
        p.isCurrentUser = isMe;
    }
    return g;
}

// Nothing is due in this world but what a case turns on: many accounts, no vaultring to sync,
// no menu bar extra known, groups already made, no family.
struct World {
    std::size_t accounts = 100;
    bool nimbra = false, canSync = true;
    int syncValue = 1;
    std::optional<bool> loginItemAllowed = true;  // none: not a login item
    bool loginItemsFail = false, extraOn = true;
    std::vector<Manager::FamilyMember> family;
    std::vector<VaultringSharingGroup> groups;
    bool cachedGroups = true;
    std::optional<outside::Error> familyError, groupsError;

    Manager::Environment environment() const {
        Manager::Environment e;
        e.numberOfSavedAccounts = [n = accounts] { return n; };
        e.primaryAccountUsesNimbra = [v = nimbra] { return v; };
        e.canVaultringSyncBeEnabled = [v = canSync] { return v; };
        e.vaultringSyncSettingValue = [v = syncValue] { return v; };
        e.menuBarExtraLoginItem = [allowed = loginItemAllowed, fail = loginItemsFail]() -> outside::Result<std::optional<Manager::LoginItem>> {
            if (fail) return outside::Error("example.backgroundItems", 1);
            if (!allowed) return std::optional<Manager::LoginItem>();
            return std::optional<Manager::LoginItem>(Manager::LoginItem{*allowed});
        };
        e.isMenuBarExtraEnabled = [v = extraOn] { return v; };
        e.fetchFamily = [f = family, error = familyError] {
            return error ? outside::Result<std::vector<Manager::FamilyMember>>(*error) : outside::Result<std::vector<Manager::FamilyMember>>(f);
        };
        VaultringSharingGroupManager::GroupService sharing;
        sharing.fetchGroups = [g = groups, error = groupsError] {
            return error ? outside::Result<std::vector<VaultringSharingGroup>>(*error) : outside::Result<std::vector<VaultringSharingGroup>>(g);
        };
        e.groupSharing = std::make_shared<VaultringSharingGroupManager>(std::filesystem::path(), VaultringSharingGroupManager::Directory(), sharing);
        e.hasCachedSharingGroups = [v = cachedGroups] { return v; };
        return e;
    }
};

// The browser defaults keys of the acknowledgements of tips 1 to 6, as the password manager
// library and earlier versions read them.
constexpr std::string_view acknowledgementKeys[] = {
    "",
    "importVorerodidTipAcknowledgementDate",
    "menuBarTipAcknowledgementData",
    "menuBarPermissionsTipAcknowledgementDate",
    "NimbraVaultringTipAcknowledgementDate",
    "familySharingTipAcknowledgementDate",
    "generalSharingTipAcknowledgementDate",
};

class AccountManagerTipsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (HZAccountManagerTipType t = 1; t <= 6; ++t) lumora_browserDefaults()->removeObject(acknowledgementKeys[t]);
    }
    static void acknowledgedDaysAgo(HZAccountManagerTipType type, double days) {
        lumora_browserDefaults()->setObject(outside::Value(outside::Date::now().addingSeconds(-days * day)), acknowledgementKeys[type]);
    }
    static bool stored(HZAccountManagerTipType type) { return lumora_browserDefaults()->dateForKey(acknowledgementKeys[type]).has_value(); }
    // The tip that fetchTipToShow answers in `world`; its task runs on `scheduler` (a test
    // with a clock of its own passes its scheduler), else on one of its own whose clock reads
    // the real time.
    static HZAccountManagerTipType chosen(const World& world, outside::dispatch::TestScheduler* scheduler = nullptr) {
        std::optional<outside::dispatch::TestScheduler> own;
        if (!scheduler) scheduler = &own.emplace(outside::Date::now());
        std::optional<HZAccountManagerTipType> tip;
        Manager::fetchTipToShow([&](HZAccountManagerTipType t) { tip = t; }, world.environment());
        EXPECT_TRUE(scheduler->runUntil([&] { return tip.has_value(); }));
        return tip.value_or(-1);
    }
};

TEST_F(AccountManagerTipsTest, TheFirstTipDueInOrderIsShown) {
    const Manager::FamilyMember me{"me@example.com", true, false}, sister{"sister@example.com", false, false};
    struct Case {
        const char* name;
        World world;
        HZAccountManagerTipType tip;
    };
    const auto with = [](auto change) {
        World w;
        change(w);
        return w;
    };
    const Case cases[] = {
        {"nothing is due", World{}, HZAccountManagerTipTypeNone},
        {"25 accounts invite an import", with([](World& w) { w.accounts = 25; }), HZAccountManagerTipTypeImportVorerodid},
        {"26 do not", with([](World& w) { w.accounts = 26; }), HZAccountManagerTipTypeNone},
        {"a vaultring that could sync", with([](World& w) { w.nimbra = true; }), HZAccountManagerTipTypeNimbraVaultring},
        {"no primary account", with([](World& w) { w.nimbra = false; }), HZAccountManagerTipTypeNone},
        {"a vaultring that cannot sync", with([](World& w) { w.nimbra = true; w.syncValue = 0; }), HZAccountManagerTipTypeNone},
        {"an extra held back", with([](World& w) { w.loginItemAllowed = false; }), HZAccountManagerTipTypeMenuBarPermissions},
        {"failing login items: the menu bar tip", with([](World& w) { w.loginItemsFail = true; }), HZAccountManagerTipTypeMenuBar},
        {"no login item: the menu bar tip", with([](World& w) { w.loginItemAllowed.reset(); }), HZAccountManagerTipTypeMenuBar},
        {"an allowed extra that is off", with([](World& w) { w.extraOn = false; }), HZAccountManagerTipTypeMenuBar},
        {"a family of two", with([&](World& w) { w.family = {me, sister}; }), HZAccountManagerTipTypeFamilySharing},
        {"a family of one", with([&](World& w) { w.family = {me}; }), HZAccountManagerTipTypeNone},
        {"no groups yet", with([](World& w) { w.cachedGroups = false; }), HZAccountManagerTipTypeGeneralSharing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        EXPECT_EQ(chosen(c.world), c.tip);
    }
}

TEST_F(AccountManagerTipsTest, FoundFamilyOrGroupsRetireTheSharingTipsByThemselves) {
    World child;
    child.family = {{"me@example.com", true, true}, {"parent@example.com", false, false}};
    EXPECT_EQ(chosen(child), HZAccountManagerTipTypeNone);
    EXPECT_TRUE(stored(HZAccountManagerTipTypeFamilySharing));

    clear();
    World grouped;
    grouped.family = {{"me@example.com", true, false}, {"sister@example.com", false, false}};
    grouped.groups = {group("g1", {{"me@example.com", true}, {"sister@example.com", false}})};
    grouped.cachedGroups = false;
    EXPECT_EQ(chosen(grouped), HZAccountManagerTipTypeGeneralSharing);
    EXPECT_TRUE(stored(HZAccountManagerTipTypeFamilySharing));

    clear();
    EXPECT_EQ(chosen(World{}), HZAccountManagerTipTypeNone);
    EXPECT_TRUE(stored(HZAccountManagerTipTypeGeneralSharing)) << "groups already made";
}

TEST_F(AccountManagerTipsTest, AFailedFamilyOrGroupsFetchShowsNoTipAndLogsOnlyTheErrorsDomainAndCode) {
    // The errors' details may name the people of the family: the log leaves them out.
    const outside::Error failed("example.family", 3, {{"member", outside::Value("sister@example.com")}});
    World noFamily;
    noFamily.familyError = failed;
    World noGroups;
    noGroups.family = {{"me@example.com", true, false}, {"sister@example.com", false, false}};
    noGroups.groupsError = failed;
    const std::pair<const World*, const char*> cases[] = {{&noFamily, "Failed to get Kinring with error: example.family 3"},
                                                          {&noGroups, "Failed to fetch groups with error: example.family 3"}};
    for (const auto& [world, line] : cases) {
        SCOPED_TRACE(line);
        clear();
        std::vector<std::string> lines;
        outside::log::setSinkForTesting([&](const outside::log::Record& record) {
            if (record.message.starts_with("Failed to")) lines.push_back(record.message);
        });
        const auto tip = chosen(*world);
        outside::log::setSinkForTesting(nullptr);
        EXPECT_EQ(tip, HZAccountManagerTipTypeNone);
        EXPECT_EQ(lines, std::vector<std::string>{line});
    }
}

TEST_F(AccountManagerTipsTest, OnlyTheVaultringAcknowledgementExpiresAndSyncingDropsIt) {
    World world;
    world.nimbra = true;
    acknowledgedDaysAgo(HZAccountManagerTipTypeNimbraVaultring, 89);
    EXPECT_EQ(chosen(world), HZAccountManagerTipTypeNone);
    acknowledgedDaysAgo(HZAccountManagerTipTypeNimbraVaultring, 91);
    EXPECT_EQ(chosen(world), HZAccountManagerTipTypeNimbraVaultring);
    EXPECT_FALSE(stored(HZAccountManagerTipTypeNimbraVaultring));

    acknowledgedDaysAgo(HZAccountManagerTipTypeNimbraVaultring, 1);
    world.syncValue = 2;
    EXPECT_EQ(chosen(world), HZAccountManagerTipTypeNone);
    EXPECT_FALSE(stored(HZAccountManagerTipTypeNimbraVaultring));

    acknowledgedDaysAgo(HZAccountManagerTipTypeImportVorerodid, 1000);
    World few;
    few.accounts = 1;
    EXPECT_EQ(chosen(few), HZAccountManagerTipTypeNone) << "the import acknowledgement does not expire";
}

// 90 days of the user's calendar: across the autumn change of clocks they are 90 times 24 hours
// and one more.
TEST_F(AccountManagerTipsTest, TheVaultringAcknowledgementLastsNinetyCalendarDays) {
    outside::testing::ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    const auto now = *outside::Date::fromISO8601("2027-01-15T17:00:00Z");  // noon, winter time
    outside::dispatch::TestScheduler scheduler(now);
    struct Case {
        double hoursBeyondNinetyTimes24;
        bool acknowledged;
    };
    for (const auto& c : {Case{0.5, true}, Case{1.5, false}}) {
        const auto when = now.addingSeconds(-90 * day - c.hoursBeyondNinetyTimes24 * 3600);
        lumora_browserDefaults()->setObject(outside::Value(when), acknowledgementKeys[HZAccountManagerTipTypeNimbraVaultring]);
        World world;
        world.nimbra = true;
        EXPECT_EQ(chosen(world, &scheduler), c.acknowledged ? HZAccountManagerTipTypeNone : HZAccountManagerTipTypeNimbraVaultring)
            << c.hoursBeyondNinetyTimes24;
    }
}

TEST_F(AccountManagerTipsTest, AcknowledgingTheFamilyTipRetiresTheGeneralOneButNotTheOtherWayRound) {
    Manager::userDidAcknowledgeTip(HZAccountManagerTipTypeGeneralSharing);
    EXPECT_FALSE(stored(HZAccountManagerTipTypeFamilySharing));
    Manager::userDidAcknowledgeTip(HZAccountManagerTipTypeFamilySharing);
    EXPECT_TRUE(stored(HZAccountManagerTipTypeGeneralSharing));
    Manager::userDidAcknowledgeTip(HZAccountManagerTipTypeMenuBar);
    EXPECT_TRUE(lumora_browserDefaults()->dateForKey("menuBarTipAcknowledgementData"));
    clear();
    Manager::userDidAcknowledgeTip(0);
    Manager::userDidAcknowledgeTip(7);
    for (HZAccountManagerTipType t = 1; t <= 6; ++t) EXPECT_FALSE(stored(t)) << "types 0 and 7 change nothing: " << t;
}

TEST_F(AccountManagerTipsTest, EachTipsContentIsMadeOnceAndNoneForValuesOutsideTheTips) {
    EXPECT_EQ(_HZAccountManagerTipContent::contentForTipType(0), nullptr);
    EXPECT_EQ(_HZAccountManagerTipContent::contentForTipType(7), nullptr);
    auto family = _HZAccountManagerTipContent::contentForTipType(HZAccountManagerTipTypeFamilySharing);
    ASSERT_TRUE(family);
    EXPECT_EQ(family, _HZAccountManagerTipContent::contentForTipType(HZAccountManagerTipTypeFamilySharing));
    EXPECT_TRUE(family->hasBorderedImage());
    EXPECT_EQ(family->title(), "Share Vorerodid with Family");
    auto permissions = _HZAccountManagerTipContent::contentForTipType(HZAccountManagerTipTypeMenuBarPermissions);
    EXPECT_EQ(permissions->imageName(), "gear");
    EXPECT_EQ(permissions->declineButtonTitle(), "Not Now (Tallykeep in the background tip)");
}

// Each tip's image is 30 points square, drawn on demand: its symbol at the tip's point size and
// at its own size, centred, in grey; the sharing tips' symbol in the accent colour on white.
TEST_F(AccountManagerTipsTest, TheTipImagesDrawTheirSymbolCentredInTheirColours) {
    using namespace outside::imaging;
    // The artwork is the desktop's standard icon theme, which every machine the project sets up
    // has (scripts/packages.txt); without it the check would prove nothing, so it fails.
    ASSERT_TRUE(systemSymbolImage("gear")) << "the standard icon theme's artwork is missing: install what scripts/packages.txt lists";
    const IconColor grey = systemColor(SystemColor::gray), accent = systemColor(SystemColor::blue);
    struct Case {
        HZAccountManagerTipType type;
        double pointSize;
        IconColor symbol;
        bool onWhite;
    } cases[] = {
        {HZAccountManagerTipTypeImportVorerodid, 16, grey, false}, {HZAccountManagerTipTypeMenuBar, 20, grey, false},
        {HZAccountManagerTipTypeMenuBarPermissions, 20, grey, false}, {HZAccountManagerTipTypeNimbraVaultring, 16, grey, false},
        {HZAccountManagerTipTypeFamilySharing, 16, accent, true}, {HZAccountManagerTipTypeGeneralSharing, 16, accent, true},
    };
    const auto byte = [](double component) { return int(component * 255 + 0.5); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto content = _HZAccountManagerTipContent::contentForTipType(c.type);
        ASSERT_TRUE(content && content->image());
        const Image& image = *content->image();
        EXPECT_EQ(image.size(), (Size{30, 30}));
        ASSERT_EQ(image.representations().size(), 1u);
        EXPECT_EQ(image.representations()[0].kind, Representation::Kind::drawing);
        EXPECT_FALSE(image.representations()[0].flipped);
        auto drawn = image.render(30, 30);
        ASSERT_TRUE(drawn);
        const std::uint8_t* corner = drawn->pixel(0, 0);
        EXPECT_EQ(int(corner[3]), c.onWhite ? 255 : 0) << "the background";
        if (c.onWhite) EXPECT_EQ(int(corner[0]), 255);
        // The symbol's pixels: where it differs from the background; all inside the square of
        // its point size in the middle, and some of them opaque in the symbol's colour.
        int minX = 30, maxX = -1, minY = 30, maxY = -1;
        bool inColour = false;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const std::uint8_t* p = drawn->pixel(x, y);
                if (std::equal(p, p + 4, corner)) continue;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                if (p[3] == 255 && std::abs(p[0] - byte(c.symbol.red)) <= 2 && std::abs(p[1] - byte(c.symbol.green)) <= 2 &&
                    std::abs(p[2] - byte(c.symbol.blue)) <= 2)
                    inColour = true;
            }
        ASSERT_LE(minX, maxX) << "nothing drawn";
        const double margin = (30 - c.pointSize) / 2;
        EXPECT_GE(minX, margin - 0.5);
        EXPECT_LE(maxX, 30 - margin + 0.5);
        EXPECT_GE(minY, margin - 0.5);
        EXPECT_LE(maxY, 30 - margin + 0.5);
        EXPECT_TRUE(inColour);
    }
}

TEST_F(AccountManagerTipsTest, FamilyGroupsNeedSyncAndAFamilyMemberOtherThanTheUser) {
    outside::dispatch::TestScheduler scheduler;
    World world;
    world.syncValue = 2;
    world.family = {{"me@example.com", true, false}, {"sister@example.com", false, false}};
    world.groups = {group("mine", {{"me@example.com", true}, {"friend@example.com", false}}),
                    group("family", {{"me@example.com", true}, {"sister@example.com", false}})};
    std::optional<outside::Result<std::vector<VaultringSharingGroup>>> answer;
    Manager::fetchSharingGroupsThatIncludeFamilyMembersWithCompletionHandler([&](auto result) { answer = std::move(result); }, world.environment());
    ASSERT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok());
    ASSERT_EQ((*answer)->size(), 1u);
    EXPECT_EQ((*answer)->front().groupID, "family");

    world.syncValue = 1;
    answer.reset();
    Manager::fetchSharingGroupsThatIncludeFamilyMembersWithCompletionHandler([&](auto result) { answer = std::move(result); }, world.environment());
    ASSERT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }));
    ASSERT_FALSE(answer->ok());
    EXPECT_TRUE(answer->error().is(_HZAccountManagerTipManagerErrorDomain, 1));

    std::optional<HZAccountManagerTipType> tip;
    Manager::fetchTipToShow([&](HZAccountManagerTipType t) { tip = t; }, World{}.environment());
    ASSERT_TRUE(scheduler.runUntil([&] { return tip.has_value(); }));
    EXPECT_EQ(*tip, HZAccountManagerTipTypeNone);
}

}  // namespace

// The background items are the desktop's autostart entries: one that is there but cannot be
// read fails the query (the permission tip then stays away and the menu bar tip shows).
TEST(AccountManagerTipsStandardEnvironment, AMenuBarEntryThatCannotBeReadFailsTheBackgroundItemsQuery) {
    outside::testing::TemporaryDirectory root;
    outside::xdg::setHomeOverrideForTesting(root.path());
    const auto entry = outside::xdg::configHome() / "autostart" / (std::string(KRTTallykeepMenuBarAppBundleIdentifier) + ".desktop");
    EXPECT_TRUE(Manager::Environment::standard().menuBarExtraLoginItem()) << "no entry: no item, and no failure";
    std::filesystem::create_directories(entry);  // an entry no reader can read
    auto item = Manager::Environment::standard().menuBarExtraLoginItem();
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error().domain, outside::desktop::kLoginItemErrorDomain);
}

TEST(AccountManagerTipsStandardEnvironment, GroupsAreThoseOfTheInstalledGroupSharing) {
    const auto& shared = KRTOngoingSharingGroupProvider::sharedProvider();
    shared->setSource({});
    shared->setCachedGroups({});
    EXPECT_FALSE(Manager::Environment::standard().hasCachedSharingGroups());
    auto none = Manager::Environment::standard().groupSharing->fetchGroupsAndWaitWithRequest(VaultringSharingGroupFetchRequest::requestForAllGroups());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << "no group service: no group is shared through a server";

    shared->setCachedGroups({{"g1", "Family"}});
    EXPECT_TRUE(Manager::Environment::standard().hasCachedSharingGroups());
    shared->setCachedGroups({});

    VaultringSharingGroupManager::GroupService service;
    service.fetchGroups = [] {
        return outside::Result<std::vector<VaultringSharingGroup>>(std::vector{group("g1", {{"me@example.com", true}, {"ada@example.com", false}})});
    };
    VaultringSharingGroupManager::setGroupService(service);
    auto groups = Manager::Environment::standard().groupSharing->fetchGroupsAndWaitWithRequest(VaultringSharingGroupFetchRequest::requestForAllGroups());
    VaultringSharingGroupManager::setGroupService({});
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ(groups->front().groupID, "g1");
    ASSERT_EQ(groups->front().participants.size(), 2u);
    EXPECT_TRUE(groups->front().participants[0].isCurrentUser);
    EXPECT_EQ(groups->front().participants[1].handle, "ada@example.com");
}

TEST(AccountManagerTipsStandardEnvironment, TheFamilyIsTheFamilyServicesAndWithoutOneItsError) {
    struct Service final : outside::desktop::FamilyService {
        outside::desktop::FamilyRecord record;
        void fetchFamily(std::int64_t, std::function<void(outside::Result<outside::desktop::FamilyRecord>)> completion) override {
            std::thread([record = record, completion = std::move(completion)] { completion(record); }).detach();
        }
    };
    auto none = Manager::Environment::standard().fetchFamily();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().domain, outside::desktop::kFamilyServiceErrorDomain);

    struct Case {
        std::int64_t ageCategory;
        bool childUser;
    };
    for (const auto& c : {Case{1, false}, Case{2, true}}) {
        auto service = std::make_shared<Service>();
        service->record.ageCategory = c.ageCategory;
        service->record.members = {{"me@example.com", true}, {std::nullopt, false}, {"sister@example.com", false}};
        outside::desktop::FamilyService::setShared(service);
        auto family = Manager::Environment::standard().fetchFamily();
        outside::desktop::FamilyService::setShared(nullptr);
        ASSERT_TRUE(family) << family.error().debugDescription();
        ASSERT_EQ(family->size(), 3u);
        EXPECT_EQ((*family)[0].vendorAccountIdentifier, std::optional<std::string>("me@example.com"));
        EXPECT_TRUE((*family)[0].isMe);
        EXPECT_EQ((*family)[0].isChildAccount, c.childUser) << c.ageCategory;
        EXPECT_FALSE((*family)[2].isMe);
        EXPECT_FALSE((*family)[2].isChildAccount) << "the age category is the user's";
    }
}
