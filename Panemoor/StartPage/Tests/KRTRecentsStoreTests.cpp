/*
 * Tests the store that merges recent tabs from registered providers into one list, together with
 * the cloud tab provider that feeds it and the item type it hands out. Tabs are set per profile on
 * a device provider; the cloud tab provider passes those of its active profile to the store, which
 * rebuilds its items, takes and returns link preview retains, and posts notifications. A recording
 * retainer and a notification counter make those side effects visible. The later tests need no
 * store: they cover item equality and hashing, identifiers of any type, device descriptions and
 * device icons.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Velloway/SyncSupport/KRTCloudSettingKeys.h"
#include "Panemoor/StartPage/KRTRecentCloudTabsProvider.h"
#include "Panemoor/StartPage/KRTRecentsStore.h"

namespace {

// Counts the retains the store holds per URL string, and remembers how they were asked for.
class RecentsRecordingRetainer : public KRTRecentsStore::LinkPreviewRetainer {
public:
    void retainResponseForURLString(const std::string& urlString, bool allowPreloading) override {
        ++retains[urlString];
        preloading.push_back(allowPreloading);
        events.push_back("retain " + urlString);
    }
    void releaseResponseForURLString(const std::string& urlString) override {
        --retains[urlString];
        events.push_back("release " + urlString);
    }
    // Sums the open retains over all URLs. A negative count means a release without a retain; it
    // is reported here because it could otherwise cancel out another URL's leaked retain in the
    // total.
    int held() const {
        int total = 0;
        for (const auto& [url, count] : retains) {
            EXPECT_GE(count, 0) << url;
            total += count;
        }
        return total;
    }
    std::map<std::string, int> retains;
    std::vector<bool> preloading;
    // Keeps retains and releases in one sequence, since the counts alone cannot show which came
    // first.
    std::vector<std::string> events;
};

// Counts the store's two notifications.
struct RecentsNotificationCounter {
    // The observers write into this object's own counters by reference, so it must stay where it
    // was built and not be copied or moved.
    explicit RecentsNotificationCounter(const KRTRecentsStore* store)
        : rebuilds(observe(KRTRecentsStoreDidRebuildRecentItemsNotification, store, rebuildCount)),
          devices(observe(KRTRecentsStoreDidUpdateAvailableDevicesNotification, store, deviceCount)) {}
    // The tests read the counts straight after the call that causes a notification, so they depend
    // on delivery before that call returns.
    static outside::Subscription observe(const char* name, const void* store, int& count) {
        return outside::NotificationCenter::defaultCenter().addObserver(name, store, nullptr, [&count](const auto&) { ++count; });
    }
    // The counters stand before the subscriptions so that they are set to zero before an observer
    // can run and are destroyed after the observers are gone.
    int rebuildCount = 0;
    int deviceCount = 0;
    outside::Subscription rebuilds;
    outside::Subscription devices;
};

// The URL must parse, as the result is dereferenced unchecked. The lastViewed number comes back as
// the item's date: 30 here is Date{30} there.
std::shared_ptr<const KRTCloudTabItem> tab(const std::string& uuid, const std::string& url, double lastViewed,
                                           const std::string& title = "Title") {
    return std::make_shared<KRTCloudTabItem>(uuid, *outside::URL::parse(url), title, lastViewed, "Topic");
}

// The two names differ on purpose: "Laptop" gives name() "Laptop", while the location text uses
// "Laptop (2)", so a test can tell which one was taken.
KRTCloudTabProviderPtr device(const std::string& name, std::vector<std::shared_ptr<const KRTCloudTabItem>> tabs) {
    return std::make_shared<KRTCloudTabProvider>(name, name + " (2)", "com.zantic.computer.laptop", std::move(tabs));
}

class KRTRecentsStoreTest : public ::testing::Test {
protected:
    // The consent value lives in the standard defaults, outside the fixture, so TearDown removes
    // it again to keep it from reaching other tests.
    void SetUp() override { outside::Defaults::standard()->setObject(outside::Value(true), KRTCloudTabsOnStartPageConsentPreferenceKey); }
    void TearDown() override { outside::Defaults::standard()->removeObject(KRTCloudTabsOnStartPageConsentPreferenceKey); }

    std::shared_ptr<RecentsRecordingRetainer> retainer = std::make_shared<RecentsRecordingRetainer>();
    std::shared_ptr<KRTRecentsStore> store = KRTRecentsStore::initWithLinkPreviewRetainer(retainer);
    std::shared_ptr<KRTCloudTabDeviceProvider> devices = KRTCloudTabDeviceProvider::make();
    // Built over the same device provider as the fixture's devices member, so setting devices
    // there is enough to make this provider update the store.
    std::shared_ptr<KRTRecentCloudTabsProvider> cloudTabs = KRTRecentCloudTabsProvider::initWithCloudTabDeviceProvider(devices);
};

TEST_F(KRTRecentsStoreTest, TheFirstRebuildAnnouncesTheDevicesEvenWhenThereAreNone) {
    // Has to be in place before registration, because registering a provider already triggers the
    // first rebuild.
    RecentsNotificationCounter counter(store.get());
    store->registerProvider(cloudTabs);
    EXPECT_EQ(counter.rebuildCount, 1);
    EXPECT_EQ(counter.deviceCount, 1);
    EXPECT_TRUE(store->displayableRecentItems().empty());
    EXPECT_EQ(cloudTabs->recentsStore(), store);

    // A second pass rebuilds the items again, but the device list is still empty as before, so no
    // second device notification follows.
    store->ingestRecentItemsFromProvider(*cloudTabs);
    EXPECT_EQ(counter.rebuildCount, 2);
    EXPECT_EQ(counter.deviceCount, 1);
}

TEST_F(KRTRecentsStoreTest, AProviderWithoutAnActiveProfileContributesNothingUntilOneIsSet) {
    // The tab exists under "work" before registration, yet the list stays empty because the
    // provider has no active profile to look it up with.
    devices->setSyncedRemoteCloudTabDevices("work", {device("Laptop", {tab("A", "https://a.test/", 10)})});
    store->registerProvider(cloudTabs);
    EXPECT_TRUE(store->displayableRecentItems().empty());

    RecentsNotificationCounter counter(store.get());
    cloudTabs->setActiveProfileIdentifier("work");
    ASSERT_EQ(store->displayableRecentItems().size(), 1u);
    EXPECT_EQ(counter.rebuildCount, 1);

    // None of these three calls changes what the active profile shows: the same profile, the same
    // device provider, then devices of another profile. The rebuild count therefore stays at 1.
    cloudTabs->setActiveProfileIdentifier("work");
    cloudTabs->setCloudTabDeviceProvider(devices);
    devices->setSyncedRemoteCloudTabDevices("home", {});
    EXPECT_EQ(counter.rebuildCount, 1);
    EXPECT_EQ(store->displayableRecentItems().size(), 1u);
}

TEST_F(KRTRecentsStoreTest, ItemsAreNewestFirstAndDevicesByNameWithEqualNamesAllListed) {
    auto laptop = device("Laptop", {tab("A", "https://a.test/", 10), tab("B", "https://b.test/", 30)});
    auto desk = device("Desk", {tab("C", "https://c.test/", 20)});
    auto otherLaptop = device("Laptop", {tab("D", "https://d.test/", 5)});
    devices->setSyncedRemoteCloudTabDevices("work", {laptop, desk, otherLaptop});
    cloudTabs->setActiveProfileIdentifier("work");
    store->registerProvider(cloudTabs);

    // The view times are A 10, B 30, C 20 and D 5, so newest first gives B, C, A, D, regardless of
    // which device a tab came from.
    std::vector<std::string> order;
    for (const auto& item : store->displayableRecentItems()) order.push_back(*item->identifier().as<std::string>());
    EXPECT_EQ(order, (std::vector<std::string>{"B", "C", "A", "D"}));
    auto listed = store->availableDevices();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], desk);
    // Both laptops must be listed, as devices are not merged by name. Which of the two comes first
    // is left open, so only the names are compared.
    EXPECT_EQ(listed[1]->name(), "Laptop");
    EXPECT_EQ(listed[2]->name(), "Laptop");
    EXPECT_EQ(store->providerForItem(*store->displayableRecentItems()[0]), cloudTabs);
    // An item that no provider supplied has no owner, and the lookup answers null.
    EXPECT_EQ(store->providerForItem(KRTRecentItem("Z", *outside::URL::parse("https://z.test/"), {})), nullptr);
    EXPECT_EQ(store->displayableRecentItems()[0]->date(), outside::Date{30});
    EXPECT_EQ(store->displayableRecentItems()[0]->title(), "Title");
    EXPECT_NE(store->displayableRecentItems()[0]->cloudTab(), nullptr);
}

TEST_F(KRTRecentsStoreTest, ATabSeenAgainKeepsItsItemWithTheNewDateAndDeviceButItsOldTitle) {
    auto first = device("Laptop", {tab("A", "https://a.test/", 10, "Old"), tab("B", "https://b.test/", 20)});
    devices->setSyncedRemoteCloudTabDevices("work", {first});
    cloudTabs->setActiveProfileIdentifier("work");
    store->registerProvider(cloudTabs);
    // With B at 20 and A at 10, index 1 is A. The pointer is kept to see whether the rebuild
    // reuses this very object.
    auto item = store->displayableRecentItems()[1];
    ASSERT_EQ(item->identifier(), "A");
    // The host's preview is made only when it is asked for, and stays with the kept item.
    int loads = 0;
    const auto preview = outside::imaging::makeSymbolImage("photo", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)");
    item->setImageProvider(std::make_shared<outside::imaging::ImageItemProvider>([&](auto done) {
        ++loads;
        done(preview);
    }));

    RecentsNotificationCounter counter(store.get());
    auto second = device("Phone", {tab("A", "https://a.test/", 40, "New"), tab("B", "https://b.test/", 20)});
    devices->setSyncedRemoteCloudTabDevices("work", {second});

    ASSERT_EQ(store->displayableRecentItems().size(), 2u);
    // Compares pointers, not contents: A moves to the front with its new time 40 and is still the
    // same object, so a host holding it sees the new date and device.
    EXPECT_EQ(store->displayableRecentItems()[0], item);
    EXPECT_EQ(item->date(), outside::Date{40});
    EXPECT_EQ(item->device(), second);
    EXPECT_EQ(item->title(), "Old");
    EXPECT_EQ(counter.deviceCount, 1);
    ASSERT_TRUE(item->imageProvider());
    // The rebuild carried the image provider along without running it; the load below is the
    // first.
    EXPECT_EQ(loads, 0);
    outside::imaging::ImagePtr loaded;
    item->imageProvider()->loadImage([&](outside::Result<outside::imaging::ImagePtr> image) { loaded = image.value(); });
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(loaded, preview);
}

TEST_F(KRTRecentsStoreTest, TheStoreHoldsOneLinkPreviewRetainPerItemAndGivesThemBack) {
    devices->setSyncedRemoteCloudTabDevices("work", {device("Laptop", {tab("A", "https://a.test/", 10), tab("B", "https://b.test/", 20)})});
    cloudTabs->setActiveProfileIdentifier("work");
    store->registerProvider(cloudTabs);
    EXPECT_EQ(retainer->held(), 2);

    // Drops the two retains of the registration, so that the list holds just what the next update
    // does.
    retainer->events.clear();
    devices->setSyncedRemoteCloudTabDevices("work", {device("Laptop", {tab("A", "https://a.test/", 30)})});
    EXPECT_EQ(retainer->retains["https://a.test/"], 1);
    EXPECT_EQ(retainer->retains["https://b.test/"], 0);
    // The new retain on A comes before the old one is released, so its count goes 1, 2, 1. In the
    // reverse order it would touch zero, and a retainer could drop a preview that is still wanted.
    // B has left the list and is just released.
    EXPECT_EQ(retainer->events, (std::vector<std::string>{"retain https://a.test/", "release https://a.test/", "release https://b.test/"}));

    RecentsNotificationCounter counter(store.get());
    devices->setSyncedRemoteCloudTabDevices("work", {});
    EXPECT_EQ(retainer->held(), 0);
    EXPECT_TRUE(store->availableDevices().empty());
    EXPECT_EQ(counter.deviceCount, 1);

    devices->setSyncedRemoteCloudTabDevices("work", {device("Laptop", {tab("C", "https://c.test/", 10)})});
    EXPECT_EQ(retainer->held(), 1);
    // Destroying the store must give back what it still holds. This also needs the registered
    // provider not to keep the store alive.
    store.reset();
    EXPECT_EQ(retainer->held(), 0);
}

TEST_F(KRTRecentsStoreTest, LinkPreviewsArePreloadedOnlyWithTheConsentDefault) {
    devices->setSyncedRemoteCloudTabDevices("work", {device("Laptop", {tab("A", "https://a.test/", 10)})});
    cloudTabs->setActiveProfileIdentifier("work");
    store->registerProvider(cloudTabs);
    // Changing the default causes no retain by itself; the value is read at the next ingest. That
    // gives one retain with true from registration and one with false from the explicit call,
    // while the tab stays listed either way.
    outside::Defaults::standard()->setObject(outside::Value(false), KRTCloudTabsOnStartPageConsentPreferenceKey);
    store->ingestRecentItemsFromProvider(*cloudTabs);

    EXPECT_EQ(retainer->preloading, (std::vector<bool>{true, false}));
    EXPECT_EQ(store->displayableRecentItems().size(), 1u);
}

TEST_F(KRTRecentsStoreTest, AnUnregisteredProviderIsIgnored) {
    // Shares the device provider but is not registered with the store, so neither a direct ingest
    // nor its own profile change may cause a rebuild.
    auto stranger = KRTRecentCloudTabsProvider::initWithCloudTabDeviceProvider(devices);
    RecentsNotificationCounter counter(store.get());
    store->ingestRecentItemsFromProvider(*stranger);
    stranger->setActiveProfileIdentifier("work");
    EXPECT_EQ(counter.rebuildCount, 0);
}

TEST(KRTRecentItemTest, ItemsAreEqualByURLAndIdentifierAlone) {
    auto url = *outside::URL::parse("https://a.test/");
    KRTRecentItem a("A", url, outside::Date{1});
    KRTRecentItem b("A", url, outside::Date{2});
    b.setTitle("Other");
    b.setDevice(device("Laptop", {}));
    struct Case {
        KRTRecentItem other;
        bool equal;
    } cases[] = {
        {b, true},
        {KRTRecentItem("B", url, outside::Date{1}), false},
        {KRTRecentItem("A", *outside::URL::parse("https://b.test/"), outside::Date{1}), false},
    };
    // The identifiers were given as literals but are read back as std::string, so text is held in
    // that one type and the dereference is valid for these cases.
    for (const auto& c : cases) {
        EXPECT_EQ(a.isEqual(c.other), c.equal) << *c.other.identifier().as<std::string>() << " " << c.other.URL().absoluteString();
        if (c.equal) EXPECT_EQ(a.hash(), c.other.hash());
    }
}

// A host's own identifier type: copyable, with equality and a hash.
struct HostTabKey {
    int window = 0;
    int tab = 0;
    // An identifier type needs this equality and the hash below; items pass both on to their own
    // comparison and hash.
    bool operator==(const HostTabKey&) const = default;
};

}  // namespace

// A std::hash specialization cannot be written inside the unnamed namespace, which is why that is
// closed above and opened again below.
template <>
struct std::hash<HostTabKey> {
    // {1, 2} gives 1002 and {2, 1} gives 2001. Different keys may still collide, as {0, 1000} and
    // {1, 0} do, which is allowed because equality decides.
    std::size_t operator()(const HostTabKey& key) const { return std::hash<int>{}(key.window * 1000 + key.tab); }
};

namespace {

TEST(KRTRecentItemTest, IdentifiersOfAnyTypeMatchOnlyEqualValuesOfTheirOwnType) {
    // The last case is the sharpest: HostTabKey{0, 1} hashes as the int 1 does, so equal hashes
    // alone must not make values of two types match. The first case shows that a literal and a
    // std::string count as the same type.
    struct Case {
        const char* label;
        KRTRecentItemIdentifier a;
        KRTRecentItemIdentifier b;
        bool equal;
    } cases[] = {
        {"same text", std::string("A"), "A", true},
        {"other text", "A", "B", false},
        {"same host key", HostTabKey{1, 2}, HostTabKey{1, 2}, true},
        {"other host key", HostTabKey{1, 2}, HostTabKey{2, 1}, false},
        {"same number", 7, 7, true},
        {"number and text", 7, "7", false},
        {"host key and number", HostTabKey{0, 1}, 1, false},
    };
    // Both items share this URL and differ in date, so the identifier alone decides whether they
    // are equal.
    const auto url = *outside::URL::parse("https://a.test/");
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.label;
        const KRTRecentItemIdentifier copy = c.a;
        EXPECT_EQ(copy, c.a) << c.label;
        KRTRecentItem first(c.a, url, outside::Date{1});
        KRTRecentItem second(c.b, url, outside::Date{2});
        EXPECT_EQ(first.isEqual(second), c.equal) << c.label;
        if (c.equal) EXPECT_EQ(first.hash(), second.hash()) << c.label;
        // The set receives two separate pointers, so a size of 1 shows that it compares the items
        // behind them and not the addresses.
        KRTRecentItemSet set{std::make_shared<KRTRecentItem>(first), std::make_shared<KRTRecentItem>(second)};
        EXPECT_EQ(set.size(), c.equal ? 1u : 2u) << c.label;
    }
    KRTRecentItem keyed(HostTabKey{3, 4}, url, {});
    ASSERT_NE(keyed.identifier().as<HostTabKey>(), nullptr);
    EXPECT_EQ(keyed.identifier().as<HostTabKey>()->tab, 4);
    // Asking for a type other than the stored one gives null rather than a conversion.
    EXPECT_EQ(keyed.identifier().as<std::string>(), nullptr);
}

// The description is absent without a device, starts with a capital "On" when the item has no
// icon, and with a small "on" once it has one.
TEST(KRTRecentItemTest, TheDeviceLocationNamesTheDeviceWithTheFormOfItsIcon) {
    KRTRecentItem item("A", *outside::URL::parse("https://a.test/"), {});
    EXPECT_EQ(item.deviceLocationDescription(), std::nullopt);
    item.setDevice(device("Laptop", {}));
    EXPECT_EQ(item.deviceLocationDescription(), "On Laptop (2)");
    item.setIcon(outside::imaging::Image::withBitmap(outside::imaging::Bitmap{1, 1, outside::imaging::ColorModel::rgb, true, std::vector<std::uint8_t>(4, 255)}));
    EXPECT_EQ(item.deviceLocationDescription(), "on Laptop (2)");
}

// The device type's symbol, its public image or else the internal one of the same name.
TEST(KRTRecentCloudTabsProviderTest, DeviceIconsComeFromTheDeviceTypeSymbol) {
    EXPECT_EQ(KRTRecentCloudTabsProvider::deviceIconForIdentifier(std::nullopt), nullptr);
    EXPECT_EQ(KRTRecentCloudTabsProvider::deviceIconForIdentifier(""), nullptr);
    EXPECT_EQ(KRTRecentCloudTabsProvider::deviceIconForIdentifier("com.zantic.computer.toaster"), nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"com.zantic.computer.laptop", "laptopcomputer"},
        {"com.zantic.computer.container", "shippingbox"},  // kept internal: no public image
    };
    for (const auto& [type, symbol] : cases) {
        const auto icon = KRTRecentCloudTabsProvider::deviceIconForIdentifier(type);
        ASSERT_NE(icon, nullptr) << type;
        EXPECT_EQ(outside::imaging::symbolNameOfImage(*icon), symbol);
    }
    // Without this check the container case would prove little: the public lookup finds nothing
    // for the name, so the icon above must have come from the internal images.
    EXPECT_EQ(outside::imaging::systemSymbolImage("shippingbox"), nullptr) << "the container's symbol is an internal one";
}

}  // namespace
