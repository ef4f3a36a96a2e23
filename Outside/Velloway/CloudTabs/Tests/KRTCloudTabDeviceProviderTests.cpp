/*
 * Feeds hand-built dictionaries, in the shapes the sync service answers with, to the static
 * conversion and checks the devices that come out; no provider is made.
 */
#include <gtest/gtest.h>

#include "Outside/Velloway/CloudTabs/KRTCloudTabDeviceProvider.h"

namespace {

using outside::Value;

TEST(KRTCloudTabDeviceProvider, DevicesAsTheSyncServiceAnswersThemBecomeDevicesWithTheirTabs) {
    const Value tab(Value::Dictionary{{"UUID", Value("T1")},
                                      {"Title", Value("Trail maps")},
                                      {"URL", Value("https://trails.example/maps")},
                                      {"DateLastViewed", Value(789.5)},
                                      {"TopicTitle", Value("Hiking")}});
    // Three entries cover three paths: a wrapped device with one tab, a bare device with only a
    // name, and a wrapped dictionary without a DeviceName, which is not a device.
    const auto devices = KRTCloudTabDeviceProvider::devicesWithDictionaryRepresentations({
        Value(Value::Dictionary{{"UUIDString", Value("D1")},
                                {"Dictionary", Value(Value::Dictionary{{"DeviceName", Value("Laptop")},
                                                                       {"DeviceTypeIdentifier", Value("com.zantic.computer.laptop")},
                                                                       {"Tabs", Value(Value::Array{tab})}})}}),
        Value(Value::Dictionary{{"DeviceName", Value("Phone")}}),
        Value(Value::Dictionary{{"UUIDString", Value("R1")}, {"Dictionary", Value(Value::Dictionary{{"DictionaryType", Value("CloseRequest")}})}}),
    });
    // The CloseRequest entry is dropped for want of a name, leaving two. This must be an ASSERT,
    // since the lines below index into the list.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->name(), "Laptop");
    EXPECT_EQ(devices[0]->disambiguatedName(), "Laptop");
    EXPECT_EQ(devices[0]->deviceTypeIdentifier(), "com.zantic.computer.laptop");
    ASSERT_EQ(devices[0]->tabs().size(), 1u);
    const auto& item = *devices[0]->tabs()[0];
    EXPECT_EQ(item.uuidString(), "T1");
    EXPECT_EQ(item.title(), std::optional<std::string>("Trail maps"));
    EXPECT_EQ(item.url().absoluteString(), "https://trails.example/maps");
    EXPECT_EQ(item.lastViewedTime(), 789.5);
    EXPECT_EQ(item.topicTitle(), std::optional<std::string>("Hiking"));
    // D1 stands beside the inner dictionary, not in it, so this checks that the identifier is
    // taken from the wrapper.
    EXPECT_EQ(devices[0]->uuid(), std::optional<std::string>("D1"));
    EXPECT_EQ(devices[1]->name(), "Phone");
    // A bare entry without UUIDString gives no identifier rather than an empty one, and a missing
    // Tabs list gives a device with no tabs.
    EXPECT_EQ(devices[1]->uuid(), std::nullopt);
    EXPECT_TRUE(devices[1]->tabs().empty());
}

}  // namespace
