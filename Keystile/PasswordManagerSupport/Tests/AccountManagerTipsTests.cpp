// Which tip the password manager shows, what each says, and how acknowledgements last.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "Keystile/PasswordManagerSupport/HZAccountManagerTips.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/FamilyService.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/LoginItemService.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"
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

// A person of the family service's record (vendor account identifier, whether it is the user).
struct Person {
    std::optional<std::string> identifier;
    bool isMe = false;
};

// The family service: the record (the user's age category: above 1 a child's), or an error.
struct Family final : outside::desktop::FamilyService {
    outside::Result<outside::desktop::FamilyRecord> answer = outside::desktop::FamilyRecord{};
    void fetchFamily(std::int64_t, std::function<void(outside::Result<outside::desktop::FamilyRecord>)> completion) override {
        std::thread([answer = answer, completion = std::move(completion)] { completion(answer); }).detach();
    }
};

// What the menu bar extra's background item is: none, allowed to run, held back, or an entry
// that cannot be read.
enum class MenuBarItem { none, allowed, heldBack, unreadable };

const std::filesystem::path& autostartEntry() {
    static const auto entry = outside::xdg::configHome() / "autostart" / "tallykeep-menu-bar-extra.desktop";
    return entry;
}

// The world a case sets up through the process's own services: the vaultring (the signed-in
// user's account file), the desktop's background items (its autostart entries), the extra's
// setting, the family service, the group sharing's server and the cached groups. Nothing is due
// in it but what a case turns on: the import tip dealt with, no vaultring to sync, the extra
// allowed and on, groups already made, no family.
struct World {
    bool importAcknowledged = true;
    bool nimbra = false, canSync = true, syncOn = false;
    MenuBarItem item = MenuBarItem::allowed;
    bool extraOn = true;
    std::vector<Person> family;
    bool childUser = false;
    std::vector<VaultringSharingGroup> groups;
    bool cachedGroups = true;
    std::optional<outside::Error> familyError, groupsError;

    void install() const {
        if (importAcknowledged)
            lumora_browserDefaults()->setObject(outside::Value(outside::Date::now()), "importVorerodidTipAcknowledgementDate");
        EXPECT_TRUE(outside::marrowin::setNimbraAccountFlag("isUsingNimbra", nimbra));
        EXPECT_TRUE(outside::marrowin::setNimbraAccountFlag("canVaultringSyncBeEnabled", canSync));
        EXPECT_TRUE(outside::marrowin::setNimbraAccountFlag("isVaultringSyncEnabled", syncOn));
        std::filesystem::remove_all(autostartEntry());
        std::filesystem::create_directories(autostartEntry().parent_path());
        // Another program's entry comes first and is not the extra.
        std::ofstream(autostartEntry().parent_path() / "a-notes.desktop") << "[Desktop Entry]\nType=Application\nName=Notes\n";
        if (item == MenuBarItem::unreadable) std::filesystem::create_directories(autostartEntry());
        if (item == MenuBarItem::allowed || item == MenuBarItem::heldBack)
            std::ofstream(autostartEntry()) << "[Desktop Entry]\nType=Application\nName=TallykeepMenuBarExtra\nX-GNOME-Autostart-enabled="
                                            << (item == MenuBarItem::allowed ? "true" : "false") << "\n";
        vx_defaults()->setBool(extraOn, KRTTallykeepEnableMenuBarExtraKey);
        auto service = std::make_shared<Family>();
        if (familyError) {
            service->answer = *familyError;
        } else {
            outside::desktop::FamilyRecord record;
            record.ageCategory = childUser ? 2 : 1;
            for (const auto& person : family) record.members.push_back({person.identifier, person.isMe});
            service->answer = record;
        }
        // No family: the desktop has no family service.
        outside::desktop::FamilyService::setShared(family.empty() && !familyError ? nullptr : service);
        VaultringSharingGroupManager::GroupService sharing;
        sharing.fetchGroups = [g = groups, error = groupsError] {
            return error ? outside::Result<std::vector<VaultringSharingGroup>>(*error) : outside::Result<std::vector<VaultringSharingGroup>>(g);
        };
        VaultringSharingGroupManager::setGroupService(sharing);
        KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups(cachedGroups ? std::vector<KRTOngoingSharingGroup>{{"g0", "Book Club"}}
                                                                                        : std::vector<KRTOngoingSharingGroup>{});
    }
    static void uninstall() {
        std::filesystem::remove(outside::marrowin::nimbraAccountFilePath());
        std::filesystem::remove_all(autostartEntry().parent_path());
        vx_defaults()->removeObject(KRTTallykeepEnableMenuBarExtraKey);
        outside::desktop::FamilyService::setShared(nullptr);
        VaultringSharingGroupManager::setGroupService({});
        KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({});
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
    void TearDown() override {
        clear();
        World::uninstall();
    }
    static void clear() {
        for (HZAccountManagerTipType t = 1; t <= 6; ++t) lumora_browserDefaults()->removeObject(acknowledgementKeys[t]);
    }
    // `count` accounts in the process's saved-account store, saved or removed as needed.
    static void holdSavedAccounts(std::size_t count) {
        const auto store = KRTSavedAccountStore::sharedStore();
        for (;;) {
            const auto accounts = store->savedAccounts();
            if (accounts.size() == count) return;
            std::atomic<bool> done{false};
            if (accounts.size() < count)
                store->saveUser("user", "Pw-" + std::to_string(accounts.size()) + "-1", "site" + std::to_string(accounts.size()) + ".example",
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt, [&](KRTSavedAccountPtr) { done = true; });
            else
                store->removeCredentialTypes(accounts.front()->credentialTypes(), accounts.front(), [&] { done = true; });
            while (!done) std::this_thread::yield();
        }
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
        world.install();
        std::optional<HZAccountManagerTipType> tip;
        Manager::fetchTipToShow([&](HZAccountManagerTipType t) { tip = t; });
        EXPECT_TRUE(scheduler->runUntil([&] { return tip.has_value(); }));
        return tip.value_or(-1);
    }
};

TEST_F(AccountManagerTipsTest, TheFirstTipDueInOrderIsShown) {
    const Person me{"me@example.com", true}, sister{"sister@example.com", false};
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
        {"a vaultring that could sync", with([](World& w) { w.nimbra = true; }), HZAccountManagerTipTypeNimbraVaultring},
        {"no primary account", with([](World& w) { w.nimbra = false; }), HZAccountManagerTipTypeNone},
        {"a vaultring that cannot sync", with([](World& w) { w.nimbra = true; w.canSync = false; }), HZAccountManagerTipTypeNone},
        {"an extra held back", with([](World& w) { w.item = MenuBarItem::heldBack; }), HZAccountManagerTipTypeMenuBarPermissions},
        {"a held-back extra that is off", with([](World& w) { w.item = MenuBarItem::heldBack; w.extraOn = false; }), HZAccountManagerTipTypeNone},
        {"unreadable background items: the menu bar tip", with([](World& w) { w.item = MenuBarItem::unreadable; }), HZAccountManagerTipTypeMenuBar},
        {"no item of the extra's name: the menu bar tip", with([](World& w) { w.item = MenuBarItem::none; }), HZAccountManagerTipTypeMenuBar},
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

// With 25 saved accounts the import tip wins over every other tip; with 26 it is skipped.
TEST_F(AccountManagerTipsTest, UpToTwentyFiveSavedAccountsInviteAnImport) {
    World world;
    world.importAcknowledged = false;
    world.nimbra = true;
    world.cachedGroups = false;
    holdSavedAccounts(25);
    EXPECT_EQ(chosen(world), HZAccountManagerTipTypeImportVorerodid);
    holdSavedAccounts(26);
    EXPECT_EQ(chosen(world), HZAccountManagerTipTypeNimbraVaultring);
    holdSavedAccounts(0);
}

TEST_F(AccountManagerTipsTest, FoundFamilyOrGroupsRetireTheSharingTipsByThemselves) {
    World child;
    child.family = {{"me@example.com", true}, {"parent@example.com", false}};
    child.childUser = true;
    EXPECT_EQ(chosen(child), HZAccountManagerTipTypeNone);
    EXPECT_TRUE(stored(HZAccountManagerTipTypeFamilySharing));

    clear();
    World grouped;
    grouped.family = {{"me@example.com", true}, {"sister@example.com", false}};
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
    noGroups.family = {{"me@example.com", true}, {"sister@example.com", false}};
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
    world.syncOn = true;
    EXPECT_EQ(chosen(world), HZAccountManagerTipTypeNone);
    EXPECT_FALSE(stored(HZAccountManagerTipTypeNimbraVaultring));

    acknowledgedDaysAgo(HZAccountManagerTipTypeImportVorerodid, 1000);
    World few;
    few.importAcknowledged = false;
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
    EXPECT_EQ(permissions->declineButtonTitle(), "Not Now");
    EXPECT_EQ(permissions->buttonTitle(), "Open System Settings");
    auto import = _HZAccountManagerTipContent::contentForTipType(HZAccountManagerTipTypeImportVorerodid);
    ASSERT_TRUE(import);
    EXPECT_EQ(import->title(), "Import Vorerodid");
    EXPECT_EQ(import->declineButtonTitle(), "Not Now");
}

// Each tip's image is 30 points square, drawn on demand: its symbol at the tip's point size and
// at its own size, centred, in grey; the sharing tips' symbol in the accent colour on white.
TEST_F(AccountManagerTipsTest, TheTipImagesDrawTheirSymbolCentredInTheirColours) {
    using namespace outside::imaging;
    // The artwork is the desktop's standard icon theme, which every machine the project sets up
    // has (scripts/packages.txt); without it the check would prove nothing, so it fails.
    ASSERT_TRUE(systemSymbolImage("gear")) << "the standard icon theme's artwork is missing: install what scripts/packages.txt lists";
    const IconColor grey = systemColor(SystemColor::gray), accent = systemAccentColor();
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

// The family groups are the installed group sharing's groups with a family member other than
// the user, participants and all; without sync, code 1; without a family service, its error.
TEST_F(AccountManagerTipsTest, FamilyGroupsNeedSyncAndAFamilyMemberOtherThanTheUser) {
    outside::dispatch::TestScheduler scheduler;
    const auto familyGroups = [&](const World& world) {
        world.install();
        std::optional<outside::Result<std::vector<VaultringSharingGroup>>> answer;
        Manager::fetchSharingGroupsThatIncludeFamilyMembersWithCompletionHandler([&](auto result) { answer = std::move(result); });
        EXPECT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }));
        return answer.value_or(outside::Error("test.noAnswer", 1));
    };
    World world;
    world.nimbra = true;
    world.syncOn = true;
    world.family = {{"me@example.com", true}, {"sister@example.com", false}};
    world.groups = {group("mine", {{"me@example.com", true}, {"friend@example.com", false}}),
                    group("family", {{"me@example.com", true}, {"sister@example.com", false}})};
    auto kept = familyGroups(world);
    ASSERT_TRUE(kept.ok()) << kept.error().debugDescription();
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_EQ(kept->front().groupID, "family");
    ASSERT_EQ(kept->front().participants.size(), 2u);
    EXPECT_TRUE(kept->front().participants[0].isCurrentUser);
    EXPECT_EQ(kept->front().participants[1].handle, "sister@example.com");
    // Without a group service no group is shared through a server.
    VaultringSharingGroupManager::setGroupService({});
    std::optional<outside::Result<std::vector<VaultringSharingGroup>>> unserved;
    Manager::fetchSharingGroupsThatIncludeFamilyMembersWithCompletionHandler([&](auto result) { unserved = std::move(result); });
    ASSERT_TRUE(scheduler.runUntil([&] { return unserved.has_value(); }));
    ASSERT_TRUE(unserved->ok());
    EXPECT_TRUE((*unserved)->empty());

    world.syncOn = false;
    auto off = familyGroups(world);
    ASSERT_FALSE(off.ok());
    EXPECT_TRUE(off.error().is(_HZAccountManagerTipManagerErrorDomain, 1));

    world.syncOn = true;
    world.family.clear();
    auto noFamily = familyGroups(world);
    ASSERT_FALSE(noFamily.ok());
    EXPECT_EQ(noFamily.error().domain, outside::desktop::kFamilyServiceErrorDomain) << "no family service installed";

    std::optional<HZAccountManagerTipType> tip;
    World{}.install();
    Manager::fetchTipToShow([&](HZAccountManagerTipType t) { tip = t; });
    ASSERT_TRUE(scheduler.runUntil([&] { return tip.has_value(); }));
    EXPECT_EQ(*tip, HZAccountManagerTipTypeNone);
}

}  // namespace

// The family is the family service's; the user's age category above 1 makes the user a child,
// whose family tip is dealt with at once.
TEST(AccountManagerTipsFamily, TheUsersAgeCategoryDecidesWhetherTheUserIsAChild) {
    for (const bool child : {false, true}) {
        SCOPED_TRACE(child);
        for (HZAccountManagerTipType t = 1; t <= 6; ++t) lumora_browserDefaults()->removeObject(acknowledgementKeys[t]);
        World world;
        world.family = {{"me@example.com", true}, {std::nullopt, false}, {"sister@example.com", false}};
        world.childUser = child;
        world.install();
        outside::dispatch::TestScheduler scheduler(outside::Date::now());
        std::optional<HZAccountManagerTipType> tip;
        Manager::fetchTipToShow([&](HZAccountManagerTipType t) { tip = t; });
        EXPECT_TRUE(scheduler.runUntil([&] { return tip.has_value(); }));
        World::uninstall();
        EXPECT_EQ(tip, child ? HZAccountManagerTipTypeNone : HZAccountManagerTipTypeFamilySharing);
        EXPECT_EQ(lumora_browserDefaults()->dateForKey(acknowledgementKeys[HZAccountManagerTipTypeFamilySharing]).has_value(), child);
    }
    for (HZAccountManagerTipType t = 1; t <= 6; ++t) lumora_browserDefaults()->removeObject(acknowledgementKeys[t]);
}
