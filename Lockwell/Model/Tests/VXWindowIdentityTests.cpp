/*
 * Checks the small values that tell windows and selections apart. Window groups are matched by
 * their raw names, and a Wi-Fi detail window has to survive being coded and decoded. The remaining
 * tests cover the helpers that read and write an id inside an optional, where writing an id fills
 * the optional and writing nothing empties it.
 */
#include <gtest/gtest.h>

#include "Lockwell/Model/VXItem.h"
#include "Lockwell/Model/VXWiFiDetailWindowID.h"
#include "Lockwell/Model/VXWindowGroupIdentifier.h"

TEST(WindowGroupIdentifierTest, NamesCompareExactly) {
    struct Case {
        const char* raw;
        std::optional<VXWindowGroupIdentifier> id;
    };
    // The raw name of main is "main-window-group", so the enumerator's own spelling is refused, as
    // are a change of case and the empty text.
    for (const Case& c : {Case{"main-window-group", VXWindowGroupIdentifier::main}, Case{"main", std::nullopt},
                          Case{"itemDetails", VXWindowGroupIdentifier::itemDetails}, Case{"ItemDetails", std::nullopt},
                          Case{"accountDetails", VXWindowGroupIdentifier::accountDetails},
                          Case{"wifiDetails", VXWindowGroupIdentifier::wifiDetails}, Case{"", std::nullopt}}) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(windowGroupIdentifierFromRawValue(c.raw), c.id);
        if (c.id) {
            EXPECT_EQ(rawValue(*c.id), c.raw);
        }
    }
}

TEST(WiFiDetailWindowIDTest, CodesAsAnObjectWithOnlyID) {
    const VXWiFiDetailWindowID window{{"net-7"}};
    const auto coded = window.encoded();
    ASSERT_TRUE(coded.isDictionary());
    EXPECT_EQ(coded.asDictionary()->size(), 1u);
    EXPECT_EQ(VXWiFiDetailWindowID::decode(coded).value(), window);

    // The two errors are told apart by code: 1 when the id is missing, 2 when it is there but is
    // not text, here the integer 3.
    EXPECT_EQ(VXWiFiDetailWindowID::decode(outside::Value(outside::Value::Dictionary{})).error().code, 1);
    EXPECT_EQ(VXWiFiDetailWindowID::decode(outside::Value(outside::Value::Dictionary{{"id", outside::Value(std::int64_t{3})}})).error().code,
              2);
}

TEST(WiFiDetailWindowIDTest, OptionalNetworkIDConvenience) {
    std::optional<VXWiFiDetailWindowID> window;
    setNetworkID(window, VXWiFiNetwork::ID{"home"});
    ASSERT_TRUE(window);
    EXPECT_EQ(networkID(window), VXWiFiNetwork::ID{"home"});
    setNetworkID(window, std::nullopt);
    EXPECT_FALSE(window);
}

TEST(ItemIDConvenienceTest, KindsDoNotReadAsEachOther) {
    std::optional<VXItem::ID> selection = VXItem::ID::wifi({"net"});
    EXPECT_EQ(accountID(selection), std::nullopt);
    EXPECT_EQ(wifiNetworkID(selection), VXWiFiNetwork::ID{"net"});
    setAccountID(selection, std::nullopt);  // writing nothing empties, whatever the kind held
    EXPECT_FALSE(selection);
    setAccountID(selection, "acc");
    EXPECT_EQ(accountID(selection), "acc");
    EXPECT_EQ(wifiNetworkID(selection), std::nullopt);
    // A Wi-Fi id written over an account replaces it, so the selection holds one kind at a time.
    setWiFiNetworkID(selection, VXWiFiNetwork::ID{"n2"});
    EXPECT_EQ(selection, VXItem::ID::wifi({"n2"}));
}
