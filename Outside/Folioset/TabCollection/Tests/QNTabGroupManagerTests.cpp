/*
 * Tests QNTabGroupManager against a tab database in a temporary directory: what it stores, what
 * its lookups return and what it tells its observers. The fixture opens a manager on that
 * database, so a test can drop one manager, open another and see what reached the file. Tests
 * change data through the manager or, underneath it, through the collection and its accessor.
 * Small observers record their callbacks in order, and the tests compare the whole record, so a
 * surplus notice fails as surely as a lost one. Observers are registered by address and have to
 * outlive their registration.
 */
#include <gtest/gtest.h>

#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

// Keeps one pair for each notice, repeats included, so the number and order of updates can be
// checked along with the changed keys.
class ProfileUpdates : public QNTabGroupManagerObserver {
public:
    std::vector<std::pair<std::string, std::vector<std::string>>> updates;
    void tabGroupManagerDidUpdateProfileWithIdentifier(QNTabGroupManager&, const std::string& identifier,
                                                       const QNProfileDifference& difference) override {
        updates.emplace_back(identifier, difference.changedKeys);
    }
};

// GoogleTest builds a new fixture for each test, so each gets its own directory, while managers
// opened within one test share the same file.
class TabGroupManagerTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<QNTabGroupManager> open() {
        auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration.setDatabasePathOverride(dir / "Tabs.db");
        return std::make_shared<QNTabGroupManager>(FoliosetTabCollection::initWithConfiguration(configuration));
    }
    // Replaces the profile's start page bytes. With `persist` false the change is meant to last
    // only as long as the manager. `kept` may be null when the outcome doesn't matter; tests read
    // it right after the call, so they rely on the completion having run by then.
    static void setLayout(QNTabGroupManager& manager, const std::string& profile, bool persist, outside::Data bytes, bool* kept = nullptr) {
        manager.updateProfileWithIdentifier(
            profile, persist, [&](QNMutableProfile& record) { record.startPageSectionsDataRepresentation = bytes; },
            [kept](bool ok) {
                if (kept) *kept = ok;
            });
    }
};

TEST_F(TabGroupManagerTest, AProfilesSettingsAreKeptWithItsRecord) {
    std::string work;
    {
        auto manager = open();
        // A missing UUID becomes an empty string, which the assertion below turns into a stop
        // before it is used as an identifier.
        work = manager->collection()->accessor().copyUUIDWithItem(manager->collection()->createProfile("Work")).value_or("");
        ASSERT_FALSE(work.empty());
        ProfileUpdates observer;
        manager->addTabGroupObserver(&observer);
        // Starts as the opposite of the expected result, so the check also fails if the completion
        // is not called.
        bool kept = false;
        manager->updateProfileWithIdentifier(
            work, true, [](QNMutableProfile& record) { record.settings["NewTabBehavior"] = outside::Value(6); }, [&](bool ok) { kept = ok; });
        EXPECT_TRUE(kept);
        manager->removeTabGroupObserver(&observer);
        // The difference names the record's settings as a whole, not the single entry
        // "NewTabBehavior" that was set.
        const std::vector<std::pair<std::string, std::vector<std::string>>> expected{{work, {QNProfileSettingsKey}}};
        EXPECT_EQ(observer.updates, expected);
    }
    // The first manager went with the block above, so these values have to come from the database
    // file.
    auto reopened = open();
    EXPECT_EQ(reopened->profileWithIdentifier(work)->settings, (outside::Value::Dictionary{{"NewTabBehavior", outside::Value(6)}}));
    EXPECT_EQ(reopened->profileWithIdentifier(work)->title, "Work") << "the other attributes stay";
}

TEST_F(TabGroupManagerTest, PersistedProfileRecordsSurviveReopeningAndOthersDoNot) {
    std::string work;
    {
        auto manager = open();
        work = manager->collection()->accessor().copyUUIDWithItem(manager->collection()->createProfile("Work")).value_or("");
        ASSERT_FALSE(work.empty());
        ProfileUpdates observer;
        manager->addTabGroupObserver(&observer);
        // Four writes follow, but only two notices are expected: the first write changes the
        // record, the second repeats the same bytes and is silent, the third changes the default
        // profile, and the fourth comes after the observer was taken off.
        setLayout(*manager, work, true, {1, 2, 3});
        setLayout(*manager, work, true, {1, 2, 3});
        setLayout(*manager, KRTDefaultProfileIdentifierInTabCollection, false, {9});
        manager->removeTabGroupObserver(&observer);
        setLayout(*manager, work, true, {4});
        const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
            {work, {QNProfileStartPageSectionsDataKey}}, {KRTDefaultProfileIdentifierInTabCollection, {QNProfileStartPageSectionsDataKey}}};
        EXPECT_EQ(observer.updates, expected) << "told of changes only, while observing";
        // A change that isn't persisted can still be read from the manager that made it.
        EXPECT_EQ(manager->profileWithIdentifier(KRTDefaultProfileIdentifierInTabCollection)->startPageSectionsDataRepresentation, outside::Data{9});
        EXPECT_EQ(manager->profileWithIdentifier(work)->title, "Work");
    }
    auto reopened = open();
    // The last write counts, {4} and not {1, 2, 3}, although nobody was observing when it was
    // made.
    EXPECT_EQ(reopened->profileWithIdentifier(work)->startPageSectionsDataRepresentation, outside::Data{4});
    EXPECT_FALSE(reopened->profileWithIdentifier(KRTDefaultProfileIdentifierInTabCollection)->startPageSectionsDataRepresentation);

    // Starts true, so that false can only come from the completion reporting a failure.
    bool kept = true;
    setLayout(*reopened, "6D3C1B2A-0000-4000-8000-000000000000", true, {1}, &kept);
    EXPECT_FALSE(kept);
    // Updating an unknown identifier must not create a profile for it.
    EXPECT_FALSE(reopened->profileWithIdentifier("6D3C1B2A-0000-4000-8000-000000000000"));
}

}  // namespace

namespace {

// Looks the removed group up from inside the callback, which shows that the remembered group is
// already available when observers are told.
class Removals : public QNTabGroupManagerObserver {
public:
    std::vector<std::string> removed;
    std::optional<QNTabGroup> seen;
    void tabGroupManagerDidRemoveTabGroupWithUUID(QNTabGroupManager& manager, const std::string& uuid) override {
        removed.push_back(uuid);
        seen = manager.removedTabGroupWithUUID(uuid);
    }
};

TEST_F(TabGroupManagerTest, TabGroupsAndProfilesAreLookedUpByUUIDAndARemovedGroupIsRemembered) {
    auto manager = open();
    auto& collection = *manager->collection();
    const auto uuidOf = [&](const QNBookmarkItemRef& item) { return collection.accessor().copyUUIDWithItem(item).value_or(""); };
    const auto workItem = collection.createProfile("Work");
    const std::string work = uuidOf(workItem);
    const std::string trip = uuidOf(collection.createTabGroup("Trip", BookmarksRootID));
    // Made inside the Work profile's folder, so the group should belong to that profile, whereas
    // "Trip" at the root belongs to the default one.
    const std::string untitled = uuidOf(collection.createTabGroup("", workItem->localID));
    ASSERT_FALSE(work.empty() || trip.empty() || untitled.empty());

    // A profile's identifier also finds a group, the profile's own, which is local and unnamed. Of
    // the two created groups only the one with a title counts as named.
    const struct {
        std::string uuid;
        std::string profile;
        bool isLocal, isNamed;
    } cases[] = {
        {KRTDefaultProfileIdentifierInTabCollection, KRTDefaultProfileIdentifierInTabCollection, true, false},  // the default profile's own group
        {work, work, true, false},                                                                          // a profile's own group
        {trip, KRTDefaultProfileIdentifierInTabCollection, false, true},
        {untitled, work, false, false},
    };
    for (const auto& c : cases) {
        auto group = manager->tabGroupWithUUID(c.uuid);
        ASSERT_TRUE(group) << c.uuid;
        EXPECT_EQ(group->uuid, c.uuid);
        EXPECT_EQ(group->profileIdentifier, c.profile) << c.uuid;
        EXPECT_EQ(group->isLocal, c.isLocal) << c.uuid;
        EXPECT_EQ(group->isNamed, c.isNamed) << c.uuid;
        EXPECT_FALSE(group->isPrivateBrowsing) << c.uuid;
    }
    EXPECT_FALSE(manager->tabGroupWithUUID("NO-SUCH-GROUP"));
    // The default profile can be looked up but isn't listed among the named ones, hence one entry
    // and not two.
    ASSERT_EQ(manager->namedProfiles().size(), 1u);
    EXPECT_EQ(manager->namedProfiles()[0].identifier, work);
    EXPECT_EQ(manager->namedProfiles()[0].title, "Work");

    Removals observer;
    manager->addTabGroupObserver(&observer);
    // The two refused removals must not reach the observer either: its record, compared below,
    // holds `trip` alone.
    EXPECT_FALSE(manager->removeTabGroupWithUUID(work)) << "a profile's own group is no folder";
    EXPECT_FALSE(manager->removeTabGroupWithUUID("NO-SUCH-GROUP"));
    EXPECT_FALSE(manager->removedTabGroupWithUUID(trip)) << "not removed yet";
    ASSERT_TRUE(manager->removeTabGroupWithUUID(trip));
    manager->removeTabGroupObserver(&observer);
    EXPECT_EQ(observer.removed, std::vector<std::string>{trip});
    ASSERT_TRUE(observer.seen) << "the observer can read what the group was";
    EXPECT_EQ(observer.seen->title, "Trip");
    EXPECT_TRUE(observer.seen->isNamed);
    EXPECT_FALSE(manager->tabGroupWithUUID(trip));
    // The group is gone from the collection underneath as well, not just from the manager's
    // lookup.
    EXPECT_FALSE(collection.bookmarkWithUUID(trip));
}

class TabUpdates : public QNTabGroupManagerObserver {
public:
    std::vector<std::string> updated;
    void tabGroupManagerDidUpdateTabsInTabGroupWithUUID(QNTabGroupManager&, const std::string& uuid) override { updated.push_back(uuid); }
};

TEST_F(TabGroupManagerTest, AGroupsTabsAreItsBookmarksInOrderAndTheirChangesAreTold) {
    auto manager = open();
    FoliosetTabCollection& collection = *manager->collection();
    const QNBookmarkDBAccess& access = collection.accessor();
    auto trip = collection.createTabGroup("Trip", BookmarksRootID);
    auto work = collection.createProfile("Work");
    ASSERT_TRUE(trip && work);
    auto reports = collection.createTabGroup("Reports", work->localID);
    ASSERT_TRUE(reports);
    const std::string tripUUID = *access.copyUUIDWithItem(trip), reportsUUID = *access.copyUUIDWithItem(reports);

    TabUpdates observer;
    manager->addTabGroupObserver(&observer);
    // Writes through the accessor and not the manager, so the notices show that the manager
    // follows changes made underneath it. The index -1 puts a tab last, as the order checked below
    // confirms. The && chain stops at the first failure, so nothing is set on a tab that wasn't
    // made. EXPECT is used because ASSERT can't return from a lambda that yields a value.
    auto addTab = [&](const QNBookmarkItemRef& group, const std::string& url, const std::string& title) {
        auto tab = access.createBookmark(0, group->localID, -1, collection.database());
        EXPECT_TRUE(tab && access.setValue(outside::Value(url), "URL", tab) && access.setValue(outside::Value(title), "Title", tab));
        return tab;
    };
    auto maps = addTab(trip, "https://maps.test/", "Maps");
    auto hotel = addTab(trip, "hotel.test", "Hotel");
    addTab(reports, "https://q3.test/", "Q3");
    // Three writes a tab (made, its address, its title), each told as a change of its group.
    EXPECT_EQ(observer.updated, (std::vector<std::string>{tripUUID, tripUUID, tripUUID, tripUUID, tripUUID, tripUUID, reportsUUID,
                                                          reportsUUID, reportsUUID}));

    auto group = manager->tabGroupWithUUID(tripUUID);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->tabs.size(), 2u);
    EXPECT_EQ(group->tabs[0].url, outside::URL::parse("https://maps.test/"));
    EXPECT_EQ(group->tabs[1].bookmark.title, "Hotel");
    EXPECT_EQ(group->tabs[1].bookmark.address, "hotel.test") << "the address as stored";
    ASSERT_TRUE(manager->tabGroupWithUUID(reportsUUID));
    EXPECT_EQ(manager->tabGroupWithUUID(reportsUUID)->tabs.at(0).title, "Q3");
    // "Trip" lies at the root, yet a group is not counted as a tab of the default profile's own
    // group.
    EXPECT_TRUE(manager->tabGroupWithUUID(KRTDefaultProfileIdentifierInTabCollection)->tabs.empty());

    // Removing a tab is a change of its group too; a profile or a group itself is no tab.
    observer.updated.clear();
    // Of these three changes only the deletion touches a tab, so exactly one notice is expected;
    // the renamed group and the new profile add none.
    ASSERT_TRUE(access.deleteItem(hotel));
    EXPECT_TRUE(access.setValue(outside::Value("Renamed"), "Title", trip));
    collection.createProfile("Home");
    EXPECT_EQ(observer.updated, std::vector<std::string>{tripUUID});
    EXPECT_EQ(manager->tabGroupWithUUID(tripUUID)->tabs.size(), 1u);

    // A tab moved to another group changes both.
    observer.updated.clear();
    ASSERT_TRUE(access.moveItem(maps, reports->localID, -1));
    // One move gives two notices, first for the group that receives the tab, then for the one that
    // loses it.
    EXPECT_EQ(observer.updated, (std::vector<std::string>{reportsUUID, tripUUID}));
    EXPECT_TRUE(manager->tabGroupWithUUID(tripUUID)->tabs.empty());

    // An observer taken off hears nothing more.
    manager->removeTabGroupObserver(&observer);
    observer.updated.clear();
    addTab(trip, "https://later.test/", "Later");
    EXPECT_TRUE(observer.updated.empty());
}

}  // namespace
