/*
 * Checks how a Wi-Fi network is encoded, described, compared and searched, then how the store
 * looks networks up and forgets them. The first tests work on plain values built with TestNetwork,
 * whose id is made from the name and whose security type starts as 16. Search goes through the
 * static filterWithScores, which follows the fuzzy search preference in the shared defaults, so
 * the tests that set it also remove it. The store tests load their networks through the WiFiTest
 * fixture and run the scheduler to receive completions.
 */
#include <gtest/gtest.h>

#include "Lockwell/Model/Tests/WiFiFixture.h"
#include "Lockwell/Model/VXWiFiQRCodeGenerator.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFuzzyStringMatch.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

TEST(WiFiNetwork, JoinPayload) {
    struct Case {
        const char* name;
        VXWiFiNetwork network;
        std::optional<std::string> expected;
    };
    // Fields come in the order T, S, P, H, each closed by a semicolon, with one more semicolon at
    // the end. An empty password still writes "P:;", while an absent one leaves the field out. In
    // the row with 512 | 16 and strongest type 16 the T field is missing, so the open type among
    // the supported ones decides, not the strongest. Rows that expect nullopt are networks for
    // which no join code is offered.
    const Case cases[] = {
        {"WPA with password", TestNetwork("Home").withPassword("pw").security(4 | 16, 16), "WIFI:T:WPA;S:Home;P:pw;;"},
        {"WEP strongest", TestNetwork("Old").withPassword("pw").security(1, 1), "WIFI:T:WEP;S:Old;P:pw;;"},
        {"no types (demo)", TestNetwork("Demo").security(0, 0), "WIFI:T:WPA;S:Demo;;"},
        {"open network", TestNetwork("Cafe").security(256, 256), "WIFI:S:Cafe;;"},
        {"open with password", TestNetwork("Cafe").withPassword("pw").security(512 | 16, 16), "WIFI:S:Cafe;P:pw;;"},
        {"hidden", TestNetwork("Den").withPassword("pw").hidden(), "WIFI:T:WPA;S:Den;P:pw;H:true;;"},
        {"escaped", TestNetwork("a;:\\,\"").withPassword("p;w,\""), "WIFI:T:WPA;S:a\\;\\:\\\\,\";P:p\\;w,\";;"},
        {"empty password", TestNetwork("Home").withPassword(""), "WIFI:T:WPA;S:Home;P:;;"},
        {"hidden WPA3", TestNetwork("Den").withPassword("pw").security(64, 64).hidden(), "WIFI:T:WPA;S:Den;P:pw;H:true;;"},
        {"WPA2 and WPA3", TestNetwork("Mix").security(16 | 64, 64), "WIFI:T:WPA;S:Mix;;"},
        {"managed", TestNetwork("Work").security(16, 16).managed(), std::nullopt},
        {"enterprise among personal", TestNetwork("Corp").withPassword("pw").security(16 | 32, 32), std::nullopt},
        {"WAPI", TestNetwork("W").security(2 | 4, 4), std::nullopt},
        {"unknown bit", TestNetwork("U").security(1024, 1024), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.network.qrCodeURI(), c.expected) << c.name;
}

// The refusal to encode a managed network lies in qrCodeURI, not in the generator: the same
// network yields a payload from the one and nothing from the other.
TEST(WiFiNetwork, TheGeneratorGivesAManagedNetworkItsPayloadAndEscapesEveryReservedCharacter) {
    const VXWiFiNetwork managed = TestNetwork("Work").security(16, 16).managed();
    EXPECT_EQ(VXWiFiQRCodeGenerator::payload(managed), "WIFI:T:WPA;S:Work;;");
    EXPECT_EQ(managed.qrCodeURI(), std::nullopt);
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a;b:c\\d", "a\\;b\\:c\\\\d"},
        {"x,y\"z", "x,y\"z"},  // double quotes and commas are not reserved
        {"Caf\u00e9 \u00fc", "Caf\u00e9 \u00fc"},
        {";\u0301", "\\;\u0301"},  // a combining mark does not hide the separator from a reader
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(VXWiFiQRCodeGenerator::escapedString(text), escaped) << text;
}

TEST(WiFiNetwork, SecurityAndRowTypeTexts) {
    struct Case {
        const char* name;
        VXWiFiNetwork network;
        bool isActive;
        const char* security;
        const char* rowType;
    };
    // A type text is given for a single known bit: 20 is 16 + 4, and two bits at once read as
    // unknown, as does 0. The row text replaces the security type for managed networks and
    // hotspots, and the joined network gets " (Connected)" after whichever text was chosen.
    const Case cases[] = {
        {"WEP", TestNetwork("a").security(1, 1), false, "WEP", "WEP"},
        {"WPA3 joined", TestNetwork("a").security(64, 64), true, "WPA3 Personal", "WPA3 Personal (Connected)"},
        {"enterprise", TestNetwork("a").security(128, 128), false, "WPA3 Enterprise", "WPA3 Enterprise"},
        {"unsecured", TestNetwork("a").security(512, 512), false, "Unsecured Network", "Unsecured Network"},
        {"two bits", TestNetwork("a").security(20, 20), false, "Security Unknown", "Security Unknown"},
        {"none", TestNetwork("a").security(0, 0), false, "Security Unknown", "Security Unknown"},
        {"managed joined", TestNetwork("a").managed(), true, "WPA2 Personal", "Managed (Connected)"},
        {"hotspot", TestNetwork("a").hotspot(), false, "WPA2 Personal", "Personal Hotspot"},
        {"hotspot joined", TestNetwork("a").hotspot(), true, "WPA2 Personal", "Personal Hotspot (Connected)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.network.localizedSecurityType(), c.security) << c.name;
        EXPECT_EQ(c.network.userVisibleType(c.isActive), c.rowType) << c.name;
    }
}

TEST(WiFiNetwork, AProfileGivesItsNameOrItsOperatorsAndTellsWhetherItIsManaged) {
    using Profile = outside::wifi::KnownNetworkProfile;
    // Starts from a complete profile, applies one change and returns a fresh copy, so a row shows
    // the effect of its own change and rows share no state.
    auto profile = [](auto change) {
        Profile p;
        p.identifier = "u-1";
        p.networkName = "Hall";
        change(p);
        return std::make_shared<Profile>(p);
    };
    struct Case {
        const char* name;
        outside::wifi::KnownNetworkProfilePtr profile;
        std::optional<std::string> ssid;  // none: no network is made
        bool managed;
    };
    // The operator name stands in for the network name when the profile is Passpoint and has one;
    // otherwise the network name stays. Add reasons 9 and 10 and the profile-based flag each make
    // the network managed on their own. Without an identifier or a name there is no network to
    // make.
    const Case cases[] = {
        {"plain", profile([](Profile&) {}), "Hall", false},
        {"passpoint", profile([](Profile& p) { p.isPasspoint = true; p.displayedOperatorName = "Carrier"; }), "Carrier", false},
        {"passpoint without operator", profile([](Profile& p) { p.isPasspoint = true; }), "Hall", false},
        {"added by a profile", profile([](Profile& p) { p.addReason = 9; }), "Hall", true},
        {"installed by the system", profile([](Profile& p) { p.addReason = 10; }), "Hall", true},
        {"profile based", profile([](Profile& p) { p.isProfileBased = true; }), "Hall", true},
        {"no identifier", profile([](Profile& p) { p.identifier.reset(); }), std::nullopt, false},
        {"no name", profile([](Profile& p) { p.networkName.reset(); }), std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto network = VXWiFiNetwork::make(c.profile, std::string("pw"));
        ASSERT_EQ(network.has_value(), c.ssid.has_value()) << c.name;
        if (!network) continue;
        EXPECT_EQ(network->ssid, *c.ssid) << c.name;
        EXPECT_EQ(network->isManagedByProfile, c.managed) << c.name;
        EXPECT_EQ(network->password.has_value(), !c.managed) << c.name << ": a managed network keeps no password";
    }
}

TEST(WiFiNetwork, EqualityDoesNotDependOnWhichCopyOfThePasswordARemovalNames) {
    auto profile = std::make_shared<outside::wifi::KnownNetworkProfile>();
    profile->identifier = "u-1";
    profile->networkName = "Home";
    const auto network = *VXWiFiNetwork::make(profile, std::nullopt);
    auto other = network;
    // The copy made above shares its profile pointer with the first network. It needs a profile of
    // its own here, or the changes below would reach both sides and the last check could not see a
    // difference.
    other.profile = std::make_shared<outside::wifi::KnownNetworkProfile>(*profile);
    other.profile->setSystemMode(!profile->systemMode);
    EXPECT_EQ(network, other);
    // Unlike the system mode, the hidden state is part of equality.
    other.profile->hiddenState = 1;
    EXPECT_NE(network, other);
}

TEST(WiFiNetwork, SearchIgnoresCaseBeyondASCIIAndScoresOnlyWhenRanking) {
    const VXWiFiNetwork cafe = TestNetwork("Caf\u00e9 Stra\u00dfe"), home = TestNetwork("Home"),
                        office = TestNetwork("Office").security(64, 64), managed = TestNetwork("Depot").managed();
    const std::vector<VXWiFiNetwork> all{cafe, home, office, managed};
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    // STRASSE finds the name spelled with a sharp s because full case folding turns that letter
    // into ss, which a letter-by-letter change of case would not. "wpa" matches the type text of
    // three networks and passes over Depot, whose row reads Managed.
    const Case cases[] = {
        {"CAF\u00c9", {"Caf\u00e9 Stra\u00dfe"}},
        {"STRASSE", {"Caf\u00e9 Stra\u00dfe"}},
        {"wpa3", {"Office"}},
        {"MANAGED", {"Depot"}},
        {"wpa", {"Caf\u00e9 Stra\u00dfe", "Home", "Office"}},
        {"nothing", {}},
    };
    // Holds the preference for one round of the loop and removes it on leaving the scope, so the
    // next round and later tests start from the unset state.
    struct FuzzySwitch {
        explicit FuzzySwitch(bool on) { vx_defaults()->setBool(on, "KRTTallykeepAppFuzzySearchEnabled"); }
        ~FuzzySwitch() { vx_defaults()->removeObject("KRTTallykeepAppFuzzySearchEnabled"); }
    };
    for (bool fuzzy : {false, true}) {
        FuzzySwitch set(fuzzy);
        for (const auto& c : cases) {
            const auto result = VXWiFiNetworksStore::filterWithScores(all, c.text, std::nullopt);
            std::vector<std::string> names;
            for (const auto& n : result.networks) names.push_back(n.ssid);
            EXPECT_EQ(names, c.found) << c.text << (fuzzy ? " ranked" : "");
            EXPECT_EQ(result.scores.size(), fuzzy ? c.found.size() : 0u) << c.text;
        }
    }
}

// Ranked, a text that begins "Wi-Fi" or "WLAN" keeps every network, the joined one a point
// above the rest; a name match still ranks higher.
TEST(WiFiNetwork, RankedSearchForTheWiFiCategoryKeepsEveryNetwork) {
    vx_defaults()->setBool(true, "KRTTallykeepAppFuzzySearchEnabled");
    const VXWiFiNetwork home = TestNetwork("Home"), wlanHall = TestNetwork("wl-hall"), office = TestNetwork("Office");
    struct Case {
        const char* text;
        std::size_t found;
    };
    for (const auto& c : {Case{"wlan", 3}, Case{"Wi-F", 3}, Case{"W I F I", 3}, Case{"w\u00cc", 3}, Case{"wifis", 0}, Case{" -", 0}}) {
        const auto result = VXWiFiNetworksStore::filterWithScores({home, wlanHall, office}, c.text, office.id);
        EXPECT_EQ(result.networks.size(), c.found) << c.text;
    }
    const auto result = VXWiFiNetworksStore::filterWithScores({home, wlanHall, office}, "wl", office.id);
    ASSERT_EQ(result.networks.size(), 3u);
    EXPECT_EQ(result.scores.at(home.id), 0);
    EXPECT_EQ(result.scores.at(office.id), 1);
    EXPECT_EQ(result.scores.at(wlanHall.id), KRTFuzzyStringMatch::match("wl-hall", "wl", 4, false)->score) << "a name match with weight 4";
    int asked = 0;
    // The callback answers false the first time and true from the second, so the search is stopped
    // after it has begun. An empty result, not a partial one, is expected.
    EXPECT_TRUE(VXWiFiNetworksStore::filterWithScores({home, wlanHall, office}, "wl", std::nullopt, [&] { return ++asked > 1; })
                    .networks.empty())
        << "a search cancelled midway finds nothing";
    vx_defaults()->removeObject("KRTTallykeepAppFuzzySearchEnabled");
}

// Ranked, the name is matched with weight 4 and the descriptive text with weight 0, so that any
// name match ranks above a match of the security type; the dictionary switch reaches the matcher.
TEST(WiFiNetwork, RankedSearchWeighsTheNameAboveTheDescriptiveText) {
    vx_defaults()->setBool(true, "KRTTallykeepAppFuzzySearchEnabled");
    const VXWiFiNetwork wpaCafe = TestNetwork("wpa cafe"), home = TestNetwork("Home").security(64, 64),
                        station = TestNetwork("\u6771\u4eac\u99c5");
    auto result = VXWiFiNetworksStore::filterWithScores({wpaCafe, home}, "wpa", home.id);
    ASSERT_EQ(result.networks.size(), 2u);
    EXPECT_EQ(result.scores.at(wpaCafe.id), KRTFuzzyStringMatch::match("wpa cafe", "wpa", 4, false)->score);
    // Home is found by its type text, with weight 0, and the added 1 is the point for the joined
    // network. That point must not lift it over a name match.
    EXPECT_EQ(result.scores.at(home.id), KRTFuzzyStringMatch::match(home.localizedSecurityType(), "wpa", 0, false)->score + 1);
    EXPECT_GT(result.scores.at(wpaCafe.id), result.scores.at(home.id));
    // The expected score comes from the matcher called with the same flag, which ties the
    // preference to the matcher's last argument. at() throws for a network that was not found, so
    // the station has to be found with the switch off and on.
    for (bool dictionary : {false, true}) {
        vx_defaults()->setBool(dictionary, KRTTallykeepAppFuzzySearchSubstringShouldMatchWordmereKey);
        result = VXWiFiNetworksStore::filterWithScores({station}, "\u99c5", std::nullopt);
        EXPECT_EQ(result.scores.at(station.id), KRTFuzzyStringMatch::match(station.ssid, "\u99c5", 4, dictionary)->score) << dictionary;
    }
    vx_defaults()->removeObject(KRTTallykeepAppFuzzySearchSubstringShouldMatchWordmereKey);
    vx_defaults()->removeObject("KRTTallykeepAppFuzzySearchEnabled");
}

using WiFiNetworksStoreTest = WiFiTest;

// What the store publishes is the store's to change: a reader can read and observe it only.
template <class Store>
concept PublishedValuesSettableFromOutside = requires(Store& store) {
    store.savedNetworks.set(std::vector<VXWiFiNetwork>{});
} || requires(Store& store) { store.activeWiFiNetwork.set(std::nullopt); } || requires(Store& store) { store.loadedNetworks.set(true); };
// The three requires parts are joined with ||, so one setter that compiles from outside is enough
// to stop the build. The check has to be a template: outside one, a call to an inaccessible set
// would be an error instead of false.
static_assert(!PublishedValuesSettableFromOutside<VXWiFiNetworksStore>);

TEST_F(WiFiNetworksStoreTest, LooksNetworksUpByIdentifierTheLaterOfTwoWinning) {
    // Both get the id "id-Home" from the fixture and differ in their password, so the lookup shows
    // which entry won.
    const VXWiFiNetwork first = TestNetwork("Home").withPassword("one"), second = TestNetwork("Home").withPassword("two");
    load({first, TestNetwork("Cafe"), second});
    scheduler.runUntilIdle();
    EXPECT_TRUE(wifi->contains(first.id));
    EXPECT_EQ(wifi->savedNetwork(first.id), second);
    const VXWiFiNetwork work = TestNetwork("Work");
    EXPECT_FALSE(wifi->contains(work.id));
    EXPECT_EQ(wifi->savedNetwork(work.id), std::nullopt);
}

TEST_F(WiFiNetworksStoreTest, AForgottenNetworkLeavesTheListBeforeForgettingReturns) {
    const VXWiFiNetwork home = TestNetwork("Home"), cafe = TestNetwork("Cafe");
    load({home, cafe, home});
    scheduler.runUntilIdle();
    bool done = false;
    wifi->forgetNetwork(home, [&] { done = true; });
    // Read before the scheduler runs again: the removal is immediate, while the completion is
    // waited for through the queue below.
    EXPECT_EQ(wifi->savedNetworks.get(), std::vector<VXWiFiNetwork>{cafe}) << "every equal entry, at once";
    EXPECT_FALSE(wifi->contains(home.id));
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
}

TEST_F(WiFiNetworksStoreTest, ForgettingLeavesManagedNetworks) {
    const VXWiFiNetwork home = TestNetwork("Home"), work = TestNetwork("Work").managed(), cafe = TestNetwork("Cafe");
    load({home, work, cafe});
    bool done = false;
    wifi->forgetNetworks({home.id, work.id}, [&] { done = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(wifi->savedNetworks.get(), (std::vector<VXWiFiNetwork>{work, cafe}));
}

}  // namespace
