// The cloud extension state manager's rules: which device's state decides an extension's
// enabled state per profile, the new tab page winner, what this device publishes, how the
// cloud is compared with it, and pruning of devices not seen for two weeks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fstream>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/StoreComponents.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/Extensions/KRTAvailableAppWithExtension.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTWebExtensionNewTabOverridePreferencesManager.h"
#include "Panemoor/Extensions/Tests/ExtensionsTestConfiguration.h"

namespace {

// Seconds in a day. Ages in these tests are given in days and multiplied by it, so 3 days ago is
// 259200 seconds before kCloudStateNow.
constexpr double kCloudStateDay = 86400;
// The moment ages are counted back from. The fixture's scheduler also starts its clock here, so a
// state's age does not depend on when the tests run.
const outside::Date kCloudStateNow{800000000};

// One profile's enabled state. An argument without a value leaves its key out instead of writing
// false, so a test can tell an absent flag or date from an explicit one.
outside::Value::Dictionary cloudEnabledState(std::optional<bool> enabled, std::optional<bool> byGesture, std::optional<double> daysAgo) {
    outside::Value::Dictionary state;
    if (enabled) state[std::string(KRTLumoraExtensionStateEnabledKey)] = outside::Value(*enabled);
    if (byGesture) state[std::string(KRTLumoraExtensionStateEnabledByUserGestureKey)] = outside::Value(*byGesture);
    if (daysAgo) state[std::string(KRTLumoraExtensionStateLastEnabledModificationDate)] = outside::Value(kCloudStateNow.addingSeconds(-*daysAgo * kCloudStateDay));
    return state;
}

// One device's record for one extension. With no profiles the profiles key is still written,
// holding an empty dictionary; that differs from the older format, which has no such key.
outside::Value cloudDeviceState(std::string device, std::map<std::string, outside::Value::Dictionary> profiles,
                                outside::Value::Dictionary extra = {}) {
    outside::Value::Dictionary profileDictionary;
    for (auto& [profile, state] : profiles) profileDictionary[profile] = outside::Value(state);
    // The device and profiles keys are written after `extra` was taken over, so an entry of the
    // same name in `extra` is replaced.
    extra[std::string(KRTLumoraExtensionStateDeviceUUIDString)] = outside::Value(std::move(device));
    extra[std::string(KRTLumoraExtensionStateProfilesKey)] = outside::Value(std::move(profileDictionary));
    return outside::Value(std::move(extra));
}

// Provider for tests that need no real controller: it hands out `states` as the local extensions
// and keeps in `received` what the manager decided. Tests compare the whole of `received`, so a
// decision for an unexpected identifier fails them too.
struct CloudStateFakeProvider : KRTCloudExtensionStateProvider {
    std::optional<std::string> profile;
    outside::Value::Dictionary states;
    std::map<std::string, bool> received;

    outside::Value::Dictionary cloudExtensionStateForStateManager(KRTCloudExtensionStateManager&) override { return states; }
    bool hasExtensionWithComposedIdentifier(std::string_view identifier) override { return states.count(identifier) > 0; }
    void setExtensionWithComposedIdentifierIsEnabledInCloud(std::string_view identifier, bool enabled) override {
        // A later decision for the same identifier replaces the earlier one, so `received` shows
        // the last answer and not how many there were.
        received[std::string(identifier)] = enabled;
    }
    std::optional<std::string> profileServerIDForStateManager(KRTCloudExtensionStateManager&) override { return profile; }
};

// The sync service in process: answers at once with what the test put in it.
struct CloudStateFakeAgent : KRTCloudExtensionSyncAgent {
    bool accountHasSync = true;
    std::optional<bool> morwenSupported = true;  // nothing: the service cannot be reached
    outside::Value::Dictionary states;
    outside::Value::Array devices;
    // Counted per query, so a test can show that the manager stopped before asking the next
    // question: account, then morwen state, then the fetch.
    int accountQueries = 0, morwenQueries = 0, fetches = 0;
    // One entry per publishing: the extension states first, this device's own record second.
    std::vector<std::pair<outside::Value::Dictionary, outside::Value::Dictionary>> saves;
    std::vector<std::vector<std::string>> deletions;
    std::vector<outside::Value::Dictionary> deviceSaves;
    int databaseUpdates = 0;

    void userDidUpdateVimbleExtensionsDatabase() override { ++databaseUpdates; }

    void getCloudExtensionStates(
        std::function<void(outside::Value::Dictionary, outside::Value::Array, std::optional<outside::Error>)> completion) override {
        // Counted before the completion runs. The completion is called inside this call, so
        // whatever it starts already sees the new count.
        ++fetches;
        completion(states, devices, std::nullopt);
    }
    void saveExtensionDeviceWithDictionaryRepresentation(outside::Value::Dictionary device, ErrorCompletion completion) override {
        deviceSaves.push_back(std::move(device));
        completion(std::nullopt);
    }
    // Records the publishing and then updates `states` and `devices`, so that the next fetch
    // returns what was just saved. Tests that publish and fetch again depend on this round trip.
    void saveExtensionStates(outside::Value::Dictionary saved, outside::Value::Dictionary device, ErrorCompletion completion) override {
        saves.emplace_back(saved, device);
        // Store them as the service would: this device's record and one state per extension.
        auto uuid = *device.at(std::string(KRTLumoraExtensionStateDeviceUUIDString)).asString();
        // The device record has to carry a UUID string: `at` throws without the key. The same UUID
        // then marks the stored records that belong to the publishing device.
        auto isThisDevice = [&uuid](const outside::Value& record) {
            return *record.find(KRTLumoraExtensionStateDeviceUUIDString)->asString() == uuid;
        };
        // The old record of this device is replaced, not joined by a second one, so publishing
        // twice leaves one record for the UUID.
        devices.erase(std::remove_if(devices.begin(), devices.end(), isThisDevice), devices.end());
        devices.push_back(outside::Value(device));
        // This device's state is taken out of every extension's list before the new ones go in. An
        // extension absent from `saved` thereby loses this device's state, while other devices'
        // states stay; its list may end up empty.
        for (auto& [identifier, list] : states) {
            auto& array = *list.asArray();
            array.erase(std::remove_if(array.begin(), array.end(), isThisDevice), array.end());
        }
        for (auto& [identifier, state] : saved) {
            auto stored = *state.asDictionary();
            // The stored state gets the UUID from the device record, because states are matched to
            // devices by it: the next save's `isThisDevice` reads it from each stored state.
            stored[std::string(KRTLumoraExtensionStateDeviceUUIDString)] = outside::Value(uuid);
            auto& list = states[identifier];
            // For an extension the cloud did not have, `states[identifier]` has just made a value
            // that is no array; it becomes an empty array before the state is appended.
            if (!list.isArray()) list = outside::Value(outside::Value::Array{});
            list.asArray()->push_back(outside::Value(stored));
        }
        // Answered after storing, so a fetch started from this completion reads the new records.
        completion(std::nullopt);
    }
    // Notes which UUIDs were asked for, one entry per call, and leaves `states` and `devices` as
    // they are. A later fetch still returns the deleted device unless the test removes it itself.
    void deleteCloudExtensionDevicesWithUUIDStrings(std::vector<std::string> uuids, ErrorCompletion completion) override {
        deletions.push_back(std::move(uuids));
        completion(std::nullopt);
    }
    void getCloudSettingsContainerMorwenState(std::function<void(std::optional<bool>)> completion) override {
        ++morwenQueries;
        completion(morwenSupported);
    }
    void getPrimaryAccountHasLumoraSyncEnabled(std::function<void(bool)> completion) override {
        ++accountQueries;
        completion(accountHasSync);
    }
};

// The host's side of the manager. `installedApps` holds identifiers with the team in front, such
// as "T.com.example.installed".
struct CloudStateFakeHost : KRTCloudExtensionStateHost {
    std::set<std::string> installedApps;

    // cloudInStepWithThisDevice writes the same name into the cloud's record of this device; the
    // two have to change together, or the cloud no longer matches what this device would publish.
    std::string deviceName() override { return "Desk"; }
    bool hasInstalledApplicationWithIdentifier(std::string_view identifier) override { return installedApps.count(std::string(identifier)) > 0; }
};

// The default profile's web extensions controller as the host makes it: it knows this
// device's UUID and serves the manager as the profile's provider.
struct CloudStateWebProvider : SignedTestHost<> {
    using SignedTestHost::SignedTestHost;
    outside::Value::Dictionary states;
    // Filled as in CloudStateFakeProvider: the last decision for each identifier.
    std::map<std::string, bool> received;

    // "me" is the UUID under which the tests' cloud data holds this device;
    // cloudInStepWithThisDevice and the expected deletions use the same text.
    std::optional<std::string> _deviceUUIDString() override { return std::string("me"); }
    outside::Value::Dictionary cloudExtensionStateForStateManager(KRTCloudExtensionStateManager&) override { return states; }
    bool hasExtensionWithComposedIdentifier(std::string_view identifier) override { return states.count(identifier) > 0; }
    void setExtensionWithComposedIdentifierIsEnabledInCloud(std::string_view identifier, bool enabled) override {
        received[std::string(identifier)] = enabled;
    }
    // The profile comes from the real controller, so the ID given to the constructor is the one
    // under which the manager reads and publishes states.
    std::optional<std::string> profileServerIDForStateManager(KRTCloudExtensionStateManager&) override { return profileServerID(); }
};

// Creates the parent directories first, since opening a file for writing does not make them; a
// file already there is overwritten.
void writeCloudStateTestFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Installs a web extension `bundle` (team T) whose manifest does or does not name a new tab page.
void installCloudStateTestExtension(const std::filesystem::path& apps, const std::string& bundle, bool hasNewTabPage) {
    // The closing brace is part of both alternatives: with a new tab page the text ends in the
    // overrides object and the brace, without one in the brace alone. Either way the manifest is
    // complete JSON.
    writeCloudStateTestFile(apps / bundle / "manifest.json",
                            std::string(R"({"manifest_version": 3, "name": ")") + bundle + R"(", "version": "1")" +
                                (hasNewTabPage ? R"(, "chrome_url_overrides": {"newtab": "newtab.html"}})" : "}"));
    // The page is written in both cases, so the manifest entry alone tells the two kinds of
    // extension apart.
    writeCloudStateTestFile(apps / bundle / "newtab.html", "<p>new tab</p>");
    // Describes the containing app next to the resources folder. For `bundle` "plain" the app is
    // "plain.app", the extension "plain" and the team "T", which is why the tests call it "plain
    // (T)".
    writeCloudStateTestFile(apps / (bundle + ".json"), R"({"bundleIdentifier": ")" + bundle + R"(.app", "teamIdentifier": "T",
        "extensions": [{"bundleIdentifier": ")" + bundle + R"(", "extensionPoint": "com.zantic.Lumora.web-extension",
                        "attributes": {"WebExtensionResources": ")" + bundle + R"("}}]})");
}

// A device's own record with its new tab page choice. An empty `newTabPage` is a choice of no
// page, which can still win over other devices' choices. The record has no last-modified date for
// the device itself.
outside::Value::Dictionary cloudStateDevice(const char* uuid, const char* newTabPage, bool byGesture, double daysAgo) {
    return {{std::string(KRTLumoraExtensionStateDeviceUUIDString), outside::Value(uuid)},
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier), outside::Value(newTabPage)},
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture), outside::Value(byGesture)},
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageLastModified), outside::Value(kCloudStateNow.addingSeconds(-daysAgo * kCloudStateDay))}};
}

// Returns the concrete type, not the provider interface, so a test can keep the pointer and read
// `received` after the manager has used it.
std::shared_ptr<CloudStateFakeProvider> cloudStateProvider(std::optional<std::string> profile, outside::Value::Dictionary states) {
    auto provider = std::make_shared<CloudStateFakeProvider>();
    provider->profile = std::move(profile);
    provider->states = std::move(states);
    return provider;
}

}  // namespace

// Empty parentheses count as no developer identifier, and so does an unclosed one. In "a) b (T)" a
// closing parenthesis stands before the first opening one, and the result is nothing although a
// whole pair follows.
TEST(CloudExtensionStateTest, DeveloperIdentifierIsTheTextInsideTheFirstParentheses) {
    struct Case {
        const char* composed;
        std::optional<std::string> expected;
    } cases[] = {
        {"com.example.Ext (TEAM1)", "TEAM1"}, {"com.example.Ext (UNSIGNED)", "UNSIGNED"}, {"com.example.Ext ()", std::nullopt},
        {"com.example.Ext", std::nullopt},    {"a) b (T)", std::nullopt},                 {"a (T", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRTCloudExtensionStateManager::developerIdentifierFromComposedIdentifier(c.composed), c.expected) << c.composed;
}

// The winning state is chosen by user gesture first and date second, and then its enabled flag is
// the answer. In the row with the missing flag, the day-old gesture beats today's automatic "on";
// the winner has no flag, so the result is off.
TEST(CloudExtensionStateTest, EnabledDecisionPrefersTheUsersChoiceThenTheLatest) {
    struct Case {
        const char* name;
        std::vector<outside::Value::Dictionary> profileStates;  // for profile "P" on device i; empty: none
        bool expected;
    } cases[] = {
        {"user gesture a week ago beats automatic today", {cloudEnabledState(true, true, 7), cloudEnabledState(false, false, 0)}, true},
        {"both by user gesture: the later wins", {cloudEnabledState(true, true, 7), cloudEnabledState(false, true, 1)}, false},
        {"both automatic: the later wins", {cloudEnabledState(false, false, 3), cloudEnabledState(true, false, 1)}, true},
        {"a device without the profile loses to a dated one", {cloudEnabledState(true, false, 1), {}}, true},
        {"only a device without the profile", {{}}, false},
        {"a missing date does not break the sort", {cloudEnabledState(true, false, std::nullopt), cloudEnabledState(false, false, 2)}, false},
        {"a missing enabled flag reads off", {cloudEnabledState(std::nullopt, true, 1), cloudEnabledState(true, false, 0)}, false},
        {"no states at all", {}, false},
    };
    for (const auto& c : cases) {
        outside::Value::Array states;
        // Devices are named D0, D1 and so on in row order, so each state in a row belongs to a
        // different device.
        int device = 0;
        for (const auto& state : c.profileStates) {
            std::map<std::string, outside::Value::Dictionary> profiles;
            // An empty state means that the device has a record but no entry for profile "P",
            // which is a different input from a profile whose state is empty.
            if (!state.empty()) profiles["P"] = state;
            states.push_back(cloudDeviceState("D" + std::to_string(device++), profiles));
        }
        EXPECT_EQ(KRTCloudExtensionStateManager::_determineEnabledStateFromCloudExtensionState(states, "P"), c.expected) << c.name;
    }
}

// The same preference as for the enabled state: gesture first, then date. In the third row the
// gesture that chose "" beats the later automatic "b (T)", and the answer is no page at all rather
// than the runner-up.
TEST(CloudExtensionStateTest, NewTabPageWinner) {
    // These records carry no device UUID, so the winner has to be found from the choice, gesture
    // and date alone.
    auto device = [](const char* identifier, bool byGesture, double daysAgo) {
        return outside::Value::Dictionary{
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier), outside::Value(identifier)},
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture), outside::Value(byGesture)},
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageLastModified), outside::Value(kCloudStateNow.addingSeconds(-daysAgo * kCloudStateDay))}};
    };
    struct Case {
        const char* name;
        std::vector<outside::Value::Dictionary> cloud;
        // This device's own record, which competes with the cloud's on equal terms: in the second
        // row its gesture of 1 day ago beats the cloud's of 5 days ago.
        std::optional<outside::Value::Dictionary> local;
        std::optional<std::string> expected;
    } cases[] = {
        {"user gesture beats a later automatic change", {device("a (T)", true, 5), device("b (T)", false, 1)}, std::nullopt, "a (T)"},
        {"between gestures the later wins", {device("a (T)", true, 5)}, device("b (T)", true, 1), "b (T)"},
        {"an empty choice is none", {device("", true, 1), device("b (T)", false, 0)}, std::nullopt, std::nullopt},
        {"no devices", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Building the array from the range turns each dictionary into a Value; an empty row gives
        // an empty array.
        outside::Value::Array cloud(c.cloud.begin(), c.cloud.end());
        EXPECT_EQ(KRTCloudExtensionStateManager::_determineNewTabPageFromCloudDeviceState(cloud, c.local), c.expected) << c.name;
    }
}

// The default profile decides which extensions are published, and each published one carries the
// states of the profiles that have it. The enabled flag, gesture and date move into the
// per-profile entry, while the display name stays on the extension.
TEST(CloudExtensionStateTest, PublishesTheDefaultProfilesExtensionsWithEveryProfilesState) {
    KRTCloudExtensionStateManager manager;
    outside::Value::Dictionary identity{{std::string(KRTLumoraExtensionStateDisplayName), outside::Value("Ext")},
                                        {std::string(KRTLumoraExtensionStateContainingAppTolvanID), outside::Value("123")},
                                        {"Unrelated", outside::Value("dropped")}};
    // Works on a copy of `identity`, so every provider gets the same descriptive keys and its own
    // enabled state.
    auto withEnabled = [&identity](bool enabled) {
        auto state = identity;
        for (auto& [key, value] : cloudEnabledState(enabled, true, 1)) state[key] = value;
        return outside::Value(state);
    };
    // Added before the default profile on purpose of the check below: "onlyWork (T)" has to be
    // left out even though its provider comes first, and "e (T)" is off here but on in the default
    // profile.
    manager.addProvider(cloudStateProvider("Work", {{"e (T)", withEnabled(false)}, {"onlyWork (T)", withEnabled(true)}}));
    manager.addProvider(cloudStateProvider(std::nullopt, {{"e (T)", withEnabled(true)}}));
    manager.addProvider(cloudStateProvider("DefaultProfile", {{"e (T)", withEnabled(true)}}));

    auto published = manager._extensionStatesDictionaryForCurrentDevice();
    ASSERT_EQ(published.size(), 1u) << "an extension only another profile has is not published";
    const auto& entry = *published.at("e (T)").asDictionary();
    EXPECT_EQ(entry.count("Unrelated"), 0u);
    EXPECT_EQ(*entry.at(std::string(KRTLumoraExtensionStateDisplayName)).asString(), "Ext");
    const auto& profiles = *entry.at(std::string(KRTLumoraExtensionStateProfilesKey)).asDictionary();
    ASSERT_EQ(profiles.size(), 2u) << "a provider without a profile contributes nothing";
    // Whole-value comparison: the profile's entry holds the three enabled keys and nothing else,
    // so the display name must not leak into it.
    EXPECT_EQ(profiles.at("DefaultProfile"), outside::Value(cloudEnabledState(true, true, 1)));
    EXPECT_EQ(profiles.at("Work"), outside::Value(cloudEnabledState(false, true, 1)));
}

// The local state is on, without a gesture, dated 1 day ago. A cloud date of 9 days ago still
// matches, and an absent gesture flag equals a false one; a different enabled flag does not match.
TEST(CloudExtensionStateTest, CloudMatchesLocalIgnoringDatesDevicesAndFalseFlags) {
    KRTCloudExtensionStateManager manager;
    manager.addProvider(cloudStateProvider("DefaultProfile", {{"e (T)", outside::Value(cloudEnabledState(true, false, 1))}}));
    struct Case {
        const char* name;
        outside::Value::Dictionary cloudProfileState;
        bool matches;
    } cases[] = {
        {"another date and an explicit false gesture", cloudEnabledState(true, false, 9), true},
        {"no gesture flag at all", cloudEnabledState(true, std::nullopt, std::nullopt), true},
        {"disabled in the cloud", cloudEnabledState(false, false, 1), false},
    };
    for (const auto& c : cases) {
        // The other device's state contradicts the local one and stands first in the list, so the
        // comparison gives the expected answers only if it picks the state by UUID.
        outside::Value::Dictionary states{
            {"e (T)", outside::Value(outside::Value::Array{cloudDeviceState("other", {{"DefaultProfile", cloudEnabledState(false, true, 0)}}),
                                                           cloudDeviceState("me", {{"DefaultProfile", c.cloudProfileState}})})}};
        // Replaces the data of the row before, so one manager can serve all rows.
        manager._setCloudData(states, {});
        EXPECT_EQ(manager._cloudStatesMatchLocalStatesForDeviceWithUUIDString("me"), c.matches) << c.name;
    }
}

// For the default profile only the phone has a state, on, so the answer is on. For "Work" both
// states are automatic: on from the mac 3 days ago, off from the phone today; the later one wins
// and the answer is off.
TEST(CloudExtensionStateTest, ProvidersGetTheDecisionForTheirBuildOfTheExtension) {
    KRTCloudExtensionStateManager manager;
    auto defaultProfile = cloudStateProvider("DefaultProfile", {{"com.example.mac (T)", outside::Value(outside::Value::Dictionary{})}});
    auto work = cloudStateProvider("Work", {{"com.example.mac (T)", outside::Value(outside::Value::Dictionary{})}});
    manager.addProvider(defaultProfile);
    manager.addProvider(work);
    // The phone build's state names the desktop build, so both count as one extension.
    outside::Value::Dictionary phoneExtra{{std::string(KRTLumoraExtensionStateHalvoOSExtensionBundleIdentifier), outside::Value("com.example.mac")}};
    outside::Value::Dictionary states{
        {"com.example.phone (T)",
         outside::Value(outside::Value::Array{cloudDeviceState("phone", {{"DefaultProfile", cloudEnabledState(true, true, 2)},
                                                                         {"Work", cloudEnabledState(false, false, 0)}},
                                                               phoneExtra)})},
        {"com.example.mac (T)", outside::Value(outside::Value::Array{cloudDeviceState("mac", {{"Work", cloudEnabledState(true, false, 3)}})})},
        {"other (T)", outside::Value(outside::Value::Array{cloudDeviceState("mac", {{"DefaultProfile", cloudEnabledState(true, true, 1)}})})},
    };
    manager._setCloudData(states, {});

    // The vector comparison also pins the order: the identifier asked about comes before its
    // counterpart.
    auto associated = manager._allComposedIdentifiersAssociatedWithComposedIdentifier("com.example.mac (T)");
    EXPECT_EQ(associated, (std::vector<std::string>{"com.example.mac (T)", "com.example.phone (T)"}));

    manager._updateStateProvidersFromCloudExtensionState();
    // The whole map is compared, so "other (T)", which is in the cloud but not among the
    // provider's extensions, must not be passed on.
    EXPECT_EQ(defaultProfile->received, (std::map<std::string, bool>{{"com.example.mac (T)", true}}));
    EXPECT_EQ(work->received, (std::map<std::string, bool>{{"com.example.mac (T)", false}}));

    // The mac's own list has no state for the default profile here; the answer comes from the
    // associated phone identifier.
    EXPECT_TRUE(manager.isExtensionEnabledInCloudWithComposedIdentifier("com.example.mac (T)", "DefaultProfile"));
    EXPECT_FALSE(manager.isExtensionEnabledInCloudWithComposedIdentifier("missing (T)", "DefaultProfile"));
    manager.setExtensionSyncEnabledForTesting(false);
    // The same question that was answered with on above is off once sync is disabled.
    EXPECT_FALSE(manager.isExtensionEnabledInCloudWithComposedIdentifier("com.example.mac (T)", "DefaultProfile"));
}

// In the older format the enabled keys lie directly on the device's state, with no profiles
// dictionary around them.
TEST(CloudExtensionStateTest, OlderFormatIsNotApplied) {
    KRTCloudExtensionStateManager manager;
    auto provider = cloudStateProvider("DefaultProfile", {{"e (T)", outside::Value(outside::Value::Dictionary{})}});
    manager.addProvider(provider);
    outside::Value::Dictionary old = cloudEnabledState(true, true, 1);
    old[std::string(KRTLumoraExtensionStateDeviceUUIDString)] = outside::Value("d");
    manager._setCloudData({{"e (T)", outside::Value(outside::Value::Array{outside::Value(old)})}}, {});
    manager._updateStateProvidersFromCloudExtensionState();
    // Empty means that no decision was delivered at all; treating the old state as "off" would
    // leave an entry with false here.
    EXPECT_TRUE(provider->received.empty());
}

// The limit is 1209600 seconds. One second more drops "old" and one second less keeps "recent". A
// device without a date, the current device and one with an empty UUID stay, the last two although
// they are 42 days old.
TEST(CloudExtensionStateTest, PruningDropsOnlyDevicesInactiveForTwoWeeks) {
    auto device = [](const char* uuid, std::optional<double> secondsAgo) {
        outside::Value::Dictionary dictionary{{std::string(KRTLumoraExtensionStateDeviceUUIDString), outside::Value(uuid)}};
        if (secondsAgo) dictionary[std::string(KRTLumoraExtensionStateDeviceLastModifiedDate)] = outside::Value(kCloudStateNow.addingSeconds(-*secondsAgo));
        return outside::Value(dictionary);
    };
    double twoWeeks = 14 * kCloudStateDay;
    outside::Value::Array devices{device("old", twoWeeks + 1), device("recent", twoWeeks - 1), device("undated", std::nullopt),
                                  device("me", twoWeeks * 3), device("", twoWeeks * 3)};
    // "old" is listed twice under "a (T)", which shows that one state per list is removed for a
    // pruned device; under "b (T)" it is the sole entry, so that list becomes empty.
    outside::Value::Dictionary states{
        {"a (T)", outside::Value(outside::Value::Array{cloudDeviceState("old", {}), cloudDeviceState("recent", {}), cloudDeviceState("old", {})})},
        {"b (T)", outside::Value(outside::Value::Array{cloudDeviceState("old", {})})},
    };

    auto agent = std::make_shared<CloudStateFakeAgent>();
    KRTCloudExtensionStateManager manager(agent);
    manager._setCloudData(states, devices);
    // The current device's UUID and the time are passed in, so no clock or provider is needed. The
    // result is true when something was pruned.
    EXPECT_TRUE(manager._pruneInactiveDevices("me", kCloudStateNow));

    EXPECT_EQ(agent->deletions, (std::vector<std::vector<std::string>>{{"old"}}));
    // Five devices less "old". The manager updates its own copy, since the fake agent does not
    // remove anything.
    ASSERT_EQ(manager.cloudDevices()->size(), 4u);
    const auto& remaining = *manager.cloudExtensionStates();
    ASSERT_EQ(remaining.size(), 1u) << "an extension whose list became empty is dropped";
    ASSERT_EQ(remaining.at("a (T)").size(), 2u) << "only the device's first state goes";
    // The first "old" state is gone, so "recent" has moved to the front and the second "old" state
    // follows it.
    EXPECT_EQ(*remaining.at("a (T)")[0].find(KRTLumoraExtensionStateDeviceUUIDString)->asString(), "recent");

    // The second "old" state is still in the list, but pruning starts from the devices, and "old"
    // is no longer one of them. So there is no second call to the agent.
    EXPECT_FALSE(manager._pruneInactiveDevices("me", kCloudStateNow)) << "nothing left to prune";
    EXPECT_EQ(agent->deletions.size(), 1u);
}

namespace {

// A manager with in-process agent, host and defaults, on a clock the test moves. Members are
// initialised in the order they are declared, and several initialisers use earlier ones: the
// defaults need `dir`, the manager needs agent, host and defaults, and makeWebProvider needs
// `scheduler`, `dir` and `system`.
struct CloudStateSyncFixture : ::testing::Test {
    outside::dispatch::TestScheduler scheduler{kCloudStateNow};
    outside::testing::TemporaryDirectory dir;
    // Optional because the extensions have to be on disk first; makeWebProvider writes them and
    // then fills it. It must stay declared before `provider`, or its own initialisation would come
    // after makeWebProvider had already used it.
    std::optional<ExtensionsTestSystem> system;
    std::shared_ptr<outside::Defaults> browserDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "browser-defaults");
    std::shared_ptr<CloudStateFakeAgent> agent = std::make_shared<CloudStateFakeAgent>();
    std::shared_ptr<CloudStateFakeHost> host = std::make_shared<CloudStateFakeHost>();
    KRTCloudExtensionStateManager manager{agent, host, browserDefaults};
    std::shared_ptr<CloudStateWebProvider> provider = makeWebProvider();
    int stateChanges = 0;
    // No sender is named, so changes posted by managers a test makes itself are counted too.
    // Declared last, the subscription ends before the counter it writes to is destroyed.
    outside::Subscription observation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTCloudExtensionStateManager::kCloudExtensionStateDidChangeNotification), nullptr, nullptr,
        [this](const outside::Notification&) { ++stateChanges; });

    CloudStateSyncFixture() { manager.addProvider(provider); }

    // Makes the default profile's controller over two installed extensions: "com.example.mac (T)"
    // with a new tab page and "plain (T)" without. They are written before the system is set up
    // and searched.
    std::shared_ptr<CloudStateWebProvider> makeWebProvider() {
        installCloudStateTestExtension(dir / "apps", "com.example.mac", true);
        installCloudStateTestExtension(dir / "apps", "plain", false);
        system.emplace(dir.path());
        auto made = std::make_shared<CloudStateWebProvider>(defaultProfileServerID(), nullptr);
        made->setExtensionsEnabled(true);
        made->findExtensions();
        // Lets the work queued by the search finish, so that a test starts with the extensions
        // found and an idle queue.
        scheduler.runUntilIdle();
        // What the manager sees as local state is this map, not the installed extensions: one
        // extension, "e (T)", switched off automatically a day ago. cloudInStepWithThisDevice
        // repeats the same state for "me".
        made->states = {{"e (T)", outside::Value(cloudEnabledState(false, false, 1))}};
        return made;
    }

    // The local new tab or new window choice, written as the browser keeps it.
    void setLocalChoice(std::string_view key, const std::optional<std::string>& identifier) {
        // The choice is kept per profile. Without an identifier an empty dictionary is stored,
        // which clears a choice left by an earlier row instead of keeping it.
        outside::Value::Dictionary map;
        if (identifier) map["DefaultProfile"] = outside::Value(*identifier);
        browserDefaults->setObject(outside::Value(std::move(map)), key);
    }

    // The cloud as this device last published it, plus another device that turned `e` on;
    // `defaults` are the manager's, where this device's new tab choice was dated.
    void cloudInStepWithThisDevice(std::shared_ptr<outside::Defaults> defaults = nullptr) {
        // A test whose manager uses its own defaults has to pass them here; the date below is
        // otherwise written where that manager does not look.
        if (!defaults) defaults = browserDefaults;
        auto me = cloudStateDevice("me", "", false, 3);
        me[std::string(KRTLumoraExtensionStateDeviceName)] = outside::Value("Desk");
        // The same 3 days as in the cloud's record of "me", so that the local and the cloud date
        // of the new tab choice agree.
        defaults->setObject(outside::Value(kCloudStateNow.addingSeconds(-3 * kCloudStateDay)), KRTNewTabPageLastModifiedDefaultsKey);
        agent->devices = {outside::Value(me)};
        // "me" is off without a gesture, just as the provider reports, while "other" turned the
        // extension on by gesture today. The cloud's decision is therefore on, different from the
        // local state, which makes its arrival visible in `received`.
        agent->states = {{"e (T)", outside::Value(outside::Value::Array{cloudDeviceState("me", {{"DefaultProfile", cloudEnabledState(false, false, 1)}}),
                                                                        cloudDeviceState("other", {{"DefaultProfile", cloudEnabledState(true, true, 0)}})})}};
    }
};

}  // namespace

// With the cloud's record of this device up to date there is nothing to publish, and a single
// fetch is enough to apply the decision: the other device's gesture turns "e (T)" on.
TEST_F(CloudStateSyncFixture, FetchAppliesTheCloudsDecisionWhenThisDeviceIsInStep) {
    cloudInStepWithThisDevice();
    manager._updateCloudExtensionStatesFromSyncAgent();
    scheduler.runUntilIdle();
    EXPECT_EQ(provider->received, (std::map<std::string, bool>{{"e (T)", true}}));
    EXPECT_EQ(stateChanges, 1);
    // A supported container is remembered as 1; the table in
    // UnavailableSyncDropsCloudDataAndTellsListeners has the values for the other answers.
    EXPECT_EQ(manager.morwenState(), 1);
    EXPECT_TRUE(agent->saves.empty());
}

// The first fetch finds no record of "me", so the device is published instead of the decision
// being applied. The fake agent stores the record, the second fetch finds it, and now the decision
// is delivered.
TEST_F(CloudStateSyncFixture, OutOfDateDeviceIsPublishedThenFetchedAgain) {
    cloudInStepWithThisDevice();
    agent->devices.clear();  // this device is not in the cloud yet
    manager._updateCloudExtensionStatesFromSyncAgent();
    scheduler.runUntilIdle();
    ASSERT_FALSE(agent->saves.empty());
    EXPECT_EQ(*agent->saves.front().second.at(std::string(KRTLumoraExtensionStateDeviceUUIDString)).asString(), "me");
    // The published states are the first half of the pair; the device record checked above is the
    // second.
    EXPECT_EQ(agent->saves.front().first.count("e (T)"), 1u);
    EXPECT_EQ(agent->fetches, 2) << "the fetch that the publishing asked for, and no more";
    EXPECT_EQ(provider->received, (std::map<std::string, bool>{{"e (T)", true}})) << "applied once the cloud is in step";
}

// Each row stops at a different question, and in all of them the cloud data is dropped and one
// change is announced. A container that is not supported is remembered as 2; no answer from the
// service leaves 0, so it is not mistaken for a refusal.
TEST_F(CloudStateSyncFixture, UnavailableSyncDropsCloudDataAndTellsListeners) {
    struct Case {
        const char* name;
        bool accountHasSync;
        std::optional<bool> morwenSupported;
        std::int64_t morwenAfter;
    } cases[] = {{"browser sync off", false, true, 0}, {"container not encrypted", true, false, 2}, {"service not reached", true, std::nullopt, 0}};
    for (const auto& c : cases) {
        KRTCloudExtensionStateManager fresh(agent, host);
        // Gives the manager cloud data to lose; without it the check that there is none afterwards
        // would hold from the start.
        fresh._setCloudData({{"e (T)", outside::Value(outside::Value::Array{})}}, {});
        // The agent is shared by all rows, so both answers are set every time and none is left
        // over from the row before.
        agent->accountHasSync = c.accountHasSync;
        agent->morwenSupported = c.morwenSupported;
        stateChanges = 0;
        fresh._updateCloudExtensionStatesFromSyncAgent();
        scheduler.runUntilIdle();
        EXPECT_FALSE(fresh.cloudExtensionStates()) << c.name;
        EXPECT_EQ(stateChanges, 1) << c.name;
        EXPECT_EQ(fresh.morwenState(), c.morwenAfter) << c.name;
        // The count is not reset between rows, so it also shows that no earlier row fetched.
        EXPECT_EQ(agent->fetches, 0) << c.name;
    }
    // Once the container is known unencrypted, nothing is asked again.
    agent->accountQueries = 0;
    // State 2 ends the update even before the account query. The agent would now say that the
    // account has sync, so the zero below comes from the remembered state.
    manager.setMorwenState(2);
    manager._updateCloudExtensionStatesFromSyncAgent();
    scheduler.runUntilIdle();
    EXPECT_EQ(agent->accountQueries, 0);
    EXPECT_EQ(agent->fetches, 0);
}

// The new window choice follows the new tab choice when the two were the same before: none and
// none both become "com.example.mac (T)", "x (T)" and "x (T)" are both cleared, but "y (T)" beside
// "x (T)" stays.
TEST_F(CloudStateSyncFixture, NewTabPageFromTheCloud) {
    // Ties the phone's build to the installed one, so a cloud choice of "com.example.phone (T)" is
    // written locally as "com.example.mac (T)".
    outside::Value::Dictionary phoneState{{std::string(KRTLumoraExtensionStateDeviceUUIDString), outside::Value("phone")},
                                          {std::string(KRTLumoraExtensionStateHalvoOSExtensionBundleIdentifier), outside::Value("com.example.mac")}};
    int newTabChanges = 0;
    auto observation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTCloudExtensionStateManager::kNewTabPageDidChangeNotification), nullptr, nullptr,
        [&newTabChanges](const outside::Notification&) { ++newTabChanges; });
    auto& preferences = provider->tabOverridePreferencesManager();
    struct Case {
        const char* name;
        const char* cloudChoice;
        // What the defaults hold before the update; without a value the profile has no entry.
        std::optional<std::string> localNewTab, localNewWindow;
        std::optional<std::string> expectedNewTab, expectedNewWindow;
        int changes;
    } cases[] = {
        {"counterpart build sets the local build's identifier, window follows", "com.example.phone (T)", std::nullopt, std::nullopt,
         "com.example.mac (T)", "com.example.mac (T)", 1},
        {"window with its own choice stays", "com.example.phone (T)", "x (T)", "y (T)", "com.example.mac (T)", "y (T)", 1},
        {"same as local: nothing", "com.example.mac (T)", "com.example.mac (T)", std::nullopt, "com.example.mac (T)", std::nullopt, 0},
        {"no winner clears", "", "x (T)", "x (T)", std::nullopt, std::nullopt, 1},
        {"without a new tab page: nothing", "plain (T)", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
        {"not installed: nothing", "missing (T)", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // The rows share one set of defaults, so both choices and the gesture flag are set anew
        // before each.
        setLocalChoice(KRTNewTabOverrideExtensionDefaultsKey, c.localNewTab);
        setLocalChoice(KRTNewWindowOverrideExtensionDefaultsKey, c.localNewWindow);
        browserDefaults->removeObject(KRTNewTabPageSetByUserGestureDefaultsKey);
        newTabChanges = 0;
        // One device, the phone, made the row's choice by user gesture a day ago. An empty choice
        // is thus a deliberate "none", which clears the local page, unlike the last two rows,
        // where the chosen extension cannot be used and the local choice stays.
        manager._setCloudData({{"com.example.phone (T)", outside::Value(outside::Value::Array{outside::Value(phoneState)})}},
                              {outside::Value(cloudStateDevice("phone", c.cloudChoice, true, 1))});
        manager.updateNewTabPageFromCloudDeviceState();
        EXPECT_EQ(preferences.extensionComposedIdentifierForNewTabPreferenceInDefaults(*browserDefaults), c.expectedNewTab) << c.name;
        EXPECT_EQ(preferences.extensionComposedIdentifierForNewWindowPreferenceInDefaults(*browserDefaults), c.expectedNewWindow) << c.name;
        // One notification per update, even when both the tab and the window choice change.
        EXPECT_EQ(newTabChanges, c.changes) << c.name;
        if (c.changes) {
            EXPECT_FALSE(browserDefaults->boolForKey(KRTNewTabPageSetByUserGestureDefaultsKey)) << c.name << ": marked as from sync";
        }
    }
}

// Switching off deletes the device from the cloud without publishing it. Switching on publishes it
// once and shares the generated extension database again.
TEST_F(CloudStateSyncFixture, TurningSyncOffDeletesThisDeviceAndOnPublishesIt) {
    cloudInStepWithThisDevice();
    int announcements = 0;
    auto& systemCenter = outside::ipc::SystemNotificationCenter::shared();
    auto announced = systemCenter.addObserver(std::string(KRTCloudExtensionStateManager::kCloudExtensionSyncStateDidChangeNotification),
                                              outside::dispatch::Queue::main(), [&announcements](const std::string&) { ++announcements; });
    // The system center outlives the test and the observer writes to a local counter, so it has to
    // be removed even when a failed ASSERT leaves the test early; the destructor does that.
    struct AnnouncementReset {
        outside::ipc::SystemNotificationCenter& center;
        outside::ipc::SystemNotificationCenter::Token token;
        ~AnnouncementReset() { center.removeObserver(token); }
    } announcementReset{systemCenter, announced};

    // Sync is on by default, so this is no change: neither an announcement nor a fetch may follow.
    manager.setExtensionSyncEnabled(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(announcements, 0) << "the same value does nothing";
    EXPECT_EQ(agent->fetches, 0);

    manager.setExtensionSyncEnabled(false);
    scheduler.runUntilIdle();
    EXPECT_EQ(agent->deletions, (std::vector<std::vector<std::string>>{{"me"}}));
    EXPECT_TRUE(agent->saves.empty());
    // The manager checks the setting itself before it passes the notice to the agent.
    manager.userDidUpdateVimbleExtensionsDatabase();
    EXPECT_EQ(agent->databaseUpdates, 0) << "not passed on while sync is off";
    EXPECT_FALSE(manager.isExtensionEnabledInCloudWithComposedIdentifier("e (T)", "DefaultProfile"));

    manager.setExtensionSyncEnabled(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(agent->saves.size(), 1u);
    EXPECT_EQ(agent->databaseUpdates, 1) << "turning sync on shares the database again";
    // Across a session bus the announcements come back from it.
    EXPECT_TRUE(scheduler.runUntilRealtime([&announcements] { return announcements == 2; }, std::chrono::seconds(5)));
    // One for switching off and one for switching on; the first call, with the unchanged value,
    // must not have added a third.
    EXPECT_EQ(announcements, 2);
    // The count was still zero after the unchanged value, so both fetches come from the two real
    // changes.
    EXPECT_EQ(agent->fetches, 2);
}

// The device "gone" was last seen 20 days ago, past the limit of two weeks. Pruning does not run
// inside the fetch: the fetch creates the scheduler, and the first pruning follows a second later.
TEST_F(CloudStateSyncFixture, PrunesInactiveDevicesOnceADayAfterTheFirstFetch) {
    cloudInStepWithThisDevice();
    outside::Value::Dictionary gone{{std::string(KRTLumoraExtensionStateDeviceUUIDString), outside::Value("gone")},
                                    {std::string(KRTLumoraExtensionStateDeviceLastModifiedDate), outside::Value(kCloudStateNow.addingSeconds(-20 * kCloudStateDay))}};
    agent->devices.push_back(outside::Value(gone));
    EXPECT_FALSE(manager.hasInactiveDevicePruningScheduler());
    manager._updateCloudExtensionStatesFromSyncAgent();
    scheduler.runUntilIdle();
    ASSERT_TRUE(manager.hasInactiveDevicePruningScheduler());
    // The scheduler exists, but the clock has not moved yet, so its first run is still ahead.
    EXPECT_TRUE(agent->deletions.empty());

    // Two seconds, to pass the one-second delay before the first pruning.
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_EQ(agent->deletions, (std::vector<std::vector<std::string>>{{"gone"}}));
    // "me" remains. Its record has no last-modified date, and the current device is not pruned in
    // any case.
    EXPECT_EQ(manager.cloudDevices()->size(), 1u);
    scheduler.advance(std::chrono::hours(1));
    EXPECT_EQ(agent->deletions.size(), 1u) << "not again within the day";
}

// The sync setting and the last save and pruning dates outlive the manager that wrote them.
TEST_F(CloudStateSyncFixture, SettingAndDatesAreKeptInTheDefaults) {
    outside::testing::TemporaryDirectory dir;
    // A separate store in its own directory, so that the setting and dates written here are not
    // mixed with the fixture's, and later managers read exactly what the first one left.
    std::shared_ptr<outside::Defaults> defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.CloudStateTest", dir / "defaults");
    cloudInStepWithThisDevice(defaults);
    agent->devices.clear();  // publishing is due, so the last-save date is written
    outside::Value::Dictionary gone{{std::string(KRTLumoraExtensionStateDeviceUUIDString), outside::Value("gone")},
                                    {std::string(KRTLumoraExtensionStateDeviceLastModifiedDate), outside::Value(kCloudStateNow.addingSeconds(-20 * kCloudStateDay))}};
    {
        // The inner block ends this manager before the next one is made, so what the next one
        // knows can come from the defaults alone.
        KRTCloudExtensionStateManager first{agent, host, defaults};
        EXPECT_TRUE(first.isExtensionSyncEnabled()) << "on when never stored";
        first.addProvider(provider);
        first._updateCloudExtensionStatesFromSyncAgent();
        scheduler.runUntilIdle();
        // The clock has not moved since the save, so the current wall time is the time that was
        // stored.
        EXPECT_EQ(defaults->dateForKey(KRTDateOfLastSaveOfCurrentCloudExtensionDeviceKey), outside::dispatch::wallNow());
        // Added after the publishing, so it takes this second fetch to bring the inactive device
        // to the manager before the first pruning is due.
        agent->devices.push_back(outside::Value(gone));
        first._updateCloudExtensionStatesFromSyncAgent();
        scheduler.runUntilIdle();
        scheduler.advance(std::chrono::seconds(2));
        EXPECT_EQ(agent->deletions.size(), 1u);
        // The stored date is when the pruning ran, 1 second after the start, and not the 2 seconds
        // to which the clock was advanced.
        EXPECT_EQ(defaults->dateForKey(KRTDateOfLastPruningOfInactiveCloudExtensionDevicesKey), kCloudStateNow.addingSeconds(1))
            << "pruned a second after the first fetch";
        first.setExtensionSyncEnabled(false);
        scheduler.runUntilIdle();
    }
    // A new manager over the same defaults reads the stored "off".
    EXPECT_FALSE(KRTCloudExtensionStateManager(agent, host, defaults).isExtensionSyncEnabled());
    // Written directly, not through a manager, so that turning sync back on does not publish or
    // fetch before `second` exists.
    defaults->setBool(true, KRTCloudExtensionSyncEnabledKey);

    // A later run waits out the rest of the day since the stored pruning.
    agent->deletions.clear();
    agent->devices.push_back(outside::Value(gone));
    KRTCloudExtensionStateManager second{agent, host, defaults};
    ASSERT_TRUE(second.isExtensionSyncEnabled());
    second.addProvider(provider);
    // The last pruning was at second 1, so the next is due at 86401. The clock stands at 2; this
    // hour brings it to 3602, the 22 hours below to 82802, still too early, and the last hour to
    // 86402, just past it.
    scheduler.advance(std::chrono::hours(1));
    second._updateCloudExtensionStatesFromSyncAgent();
    scheduler.runUntilIdle();
    ASSERT_TRUE(second.hasInactiveDevicePruningScheduler());
    scheduler.advance(std::chrono::hours(22));
    EXPECT_TRUE(agent->deletions.empty()) << "less than a day since the last pruning";
    scheduler.advance(std::chrono::hours(1));
    EXPECT_EQ(agent->deletions.size(), 1u);
}

// Another process's change of the setting is only read; the administrator's management forces
// it off with all its effects.
TEST_F(CloudStateSyncFixture, FailuresAreLoggedWithTheirDescription) {
    // Declared before `sinkReset`, so the sink that refers to it is removed before the vector is
    // destroyed, on an early return as well.
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&errors](const outside::log::Record& record) {
        if (record.level == outside::log::Level::Error && record.category == "CloudExtensionState") errors.push_back(record.message);
    });
    struct SinkReset {
        ~SinkReset() { outside::log::setSinkForTesting(nullptr); }
    } sinkReset;
    // Makes both steps of switching off fail for the same reason: deleting this device and
    // fetching the states.
    agent->accountHasSync = false;
    manager.setExtensionSyncEnabled(false);
    scheduler.runUntilIdle();
    // The process's shared manager, when an earlier test made it, works on this same queue and
    // logs in the same category, and a manager an earlier test left running may answer from a
    // thread of its own: this manager's two failures are found in order among their lines.
    const std::vector<std::string> expected{"Could not delete current device from Skyledger because extension syncing is not available",
                                            "Fetching cloud extension states failed with error Extension syncing is not available"};
    // Looks for the expected lines as a subsequence. `next` moves past each match, so the second
    // line counts only when it was logged after the first, and other lines may stand in between.
    auto next = errors.begin();
    for (const auto& line : expected) {
        next = std::find(next, errors.end(), line);
        ASSERT_NE(next, errors.end()) << "\"" << line << "\" not logged in order among:\n" << testing::PrintToString(errors);
        ++next;
    }
}

TEST_F(CloudStateSyncFixture, StartUpUnderManagementTurnsSyncOffAndWatchesThePolicy) {
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::Defaults> defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.CloudStateTest", dir / "defaults");
    cloudInStepWithThisDevice(defaults);
    // Read by the policy callback each time it is asked, so changing it later changes the answer.
    // It is declared before `started` because the callback keeps a reference to it.
    bool managed = true;
    KRTCloudExtensionStateManager started{agent, host, defaults};
    started.addProvider(provider);
    started.start([&managed] { return managed; });
    scheduler.runUntilIdle();
    EXPECT_FALSE(started.isExtensionSyncEnabled());
    // Checks that a value exists, not just that it reads false: an absent setting means on, so the
    // forced "off" has to be written to last.
    ASSERT_TRUE(defaults->objectForKey(KRTCloudExtensionSyncEnabledKey)) << "forced off and stored";
    EXPECT_EQ(agent->deletions, (std::vector<std::vector<std::string>>{{"me"}}));
    // How many fetches the start makes is left open, apart from there being at least one; the
    // number is the baseline for the check after the policy change.
    int fetchesAtStart = agent->fetches;
    EXPECT_GE(fetchesAtStart, 1);

    managed = false;
    // Changing `managed` alone has no effect; the notification is what makes the manager ask the
    // policy again.
    outside::NotificationCenter::defaultCenter().post(std::string(KRTManagedExtensionsStateDidChangeNotification));
    scheduler.runUntilIdle();
    EXPECT_EQ(agent->fetches, fetchesAtStart + 1) << "no management: the cloud is read again";
    EXPECT_FALSE(started.isExtensionSyncEnabled()) << "the user's setting is not turned back on";
}

TEST_F(CloudStateSyncFixture, SettingChangedElsewhereOrByManagement) {
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::Defaults> defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.CloudStateTest", dir / "defaults");
    // A second instance over the same directory and name plays the other process: it writes the
    // setting without the watched manager's instance doing so.
    std::shared_ptr<outside::Defaults> otherProcess = *outside::Defaults::makeUnshared("com.zantic.Lumora.CloudStateTest", dir / "defaults");
    cloudInStepWithThisDevice(defaults);
    KRTCloudExtensionStateManager watched{agent, host, defaults};
    watched.addProvider(provider);

    // The write comes first and the handler is called after it, because the handler reads the
    // setting again from the defaults.
    otherProcess->setBool(false, KRTCloudExtensionSyncEnabledKey);
    watched._extensionSyncEnabledStateDidChangeDistributedNotificationHandler();
    scheduler.runUntilIdle();
    EXPECT_FALSE(watched.isExtensionSyncEnabled());
    // The re-read setting leads to one update. As the deletions below show, it does not repeat
    // what switching off locally does.
    EXPECT_EQ(agent->fetches, 1);
    EXPECT_TRUE(agent->deletions.empty()) << "re-read only: the process that changed it deleted the device";

    otherProcess->removeObject(KRTCloudExtensionSyncEnabledKey);
    watched._extensionSyncEnabledStateDidChangeDistributedNotificationHandler();
    scheduler.runUntilIdle();
    EXPECT_TRUE(watched.isExtensionSyncEnabled()) << "on when absent";

    watched._managedExtensionStateDidChange(false);
    scheduler.runUntilIdle();
    // The third of three updates: one for the setting turned off elsewhere, one for it being
    // absent again, and one for the end of management, which leaves the setting as it was.
    EXPECT_EQ(agent->fetches, 3);
    EXPECT_TRUE(watched.isExtensionSyncEnabled());

    // Unlike the change from another process, this one acts as switching off here does: the
    // setting is stored and this device is deleted from the cloud.
    watched._managedExtensionStateDidChange(true);
    scheduler.runUntilIdle();
    EXPECT_FALSE(watched.isExtensionSyncEnabled());
    EXPECT_FALSE(defaults->boolForKey(KRTCloudExtensionSyncEnabledKey));
    ASSERT_TRUE(defaults->objectForKey(KRTCloudExtensionSyncEnabledKey)) << "stored";
    EXPECT_EQ(agent->deletions, (std::vector<std::vector<std::string>>{{"me"}}));
}

// Debug intervals count only in internal builds.
TEST_F(CloudStateSyncFixture, DebugValuesOnlyInInternalBuilds) {
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::Defaults> defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.CloudStateTest", dir / "defaults");
    // Shortens the interval between device saves from a day to 60 seconds, where it is taken into
    // account.
    defaults->setDouble(60, KRTDebugSaveCurrentCloudExtensionDeviceTimeIntervalKey);
    cloudInStepWithThisDevice(defaults);
    KRTCloudExtensionStateManager debugged{agent, host, defaults};
    debugged.addProvider(provider);
    debugged._updateCloudExtensionStatesFromSyncAgent();
    scheduler.runUntilIdle();
    // The first save comes 1 second after the fetch whatever the interval is, so this count is the
    // same in every build.
    scheduler.advance(std::chrono::seconds(2));
    ASSERT_EQ(agent->deviceSaves.size(), 1u);
    scheduler.advance(std::chrono::seconds(60));
    // The clock is at 62 seconds. With the 60-second interval a second save was due at 61; with
    // the daily one it is still far away.
    EXPECT_EQ(agent->deviceSaves.size(), outside::isInternalBuild() ? 2u : 1u);

    // Adds "m (T)" as a counterpart of "e (T)" without any cloud state naming it, so the longer
    // list below can come from this map alone.
    defaults->setObject(outside::Value(outside::Value::Dictionary{{"e (T)", outside::Value("m (T)")}}),
                        KRTDebugCloudExtensionAssociatedExtensionIdentifierMapKey);
    EXPECT_EQ(debugged._allComposedIdentifiersAssociatedWithComposedIdentifier("e (T)"),
              outside::isInternalBuild() ? (std::vector<std::string>{"e (T)", "m (T)"}) : (std::vector<std::string>{"e (T)"}));
}

// The daily save sends just the device record, and its day is counted from the last time this
// device was sent in any form, so a publishing postpones it.
TEST_F(CloudStateSyncFixture, SavesThisDeviceDailyCountingFromTheLastPublishing) {
    cloudInStepWithThisDevice();
    EXPECT_FALSE(manager.hasPeriodicDeviceSavingScheduler());
    manager._updateCloudExtensionStatesFromSyncAgent();
    scheduler.runUntilIdle();
    ASSERT_TRUE(manager.hasPeriodicDeviceSavingScheduler()) << "started by the first successful fetch";
    scheduler.advance(std::chrono::seconds(2));
    ASSERT_EQ(agent->deviceSaves.size(), 1u) << "never saved before, so a second after starting";
    EXPECT_EQ(*agent->deviceSaves[0].at(std::string(KRTLumoraExtensionStateDeviceUUIDString)).asString(), "me");
    EXPECT_TRUE(agent->saves.empty()) << "only the device record";

    // Publishing restarts the count: the next daily save is a day after it.
    scheduler.advance(std::chrono::hours(12));
    // Changes what the provider reports before telling the manager. The new state differs from the
    // cloud's, so the device is published.
    provider->states[std::string("e (T)")] = outside::Value(cloudEnabledState(true, true, 0));
    manager.localExtensionStateDidChange();
    scheduler.runUntilIdle();
    ASSERT_EQ(agent->saves.size(), 1u);
    // The publishing was at second 43202, and this brings the clock to 126002. Counted from the
    // first save, at second 1, the next would have been due at 86401; that it has not happened
    // shows that the count was restarted.
    scheduler.advance(std::chrono::hours(23));
    EXPECT_EQ(agent->deviceSaves.size(), 1u);
    // Second 129602, exactly a day after the publishing.
    scheduler.advance(std::chrono::hours(1));
    EXPECT_EQ(agent->deviceSaves.size(), 2u);

    manager.setExtensionSyncEnabled(false);
    scheduler.runUntilIdle();
    EXPECT_FALSE(manager.hasPeriodicDeviceSavingScheduler()) << "dropped when sync is turned off";
    // Two days would hold two more daily saves if anything of the scheduler were still running.
    scheduler.advance(std::chrono::hours(48));
    EXPECT_EQ(agent->deviceSaves.size(), 2u);
}

// Covers finding the apps and then their store entries. Of five extensions, one is installed here,
// one is disabled and two share an app, which leaves two apps: the shared one and the phone's.
TEST_F(CloudStateSyncFixture, AppsFromOtherDevicesAreTheEnabledOnesNotInstalledHere) {
    auto state = [](const char* device, bool enabled, outside::Value::Dictionary extra) {
        return cloudDeviceState(device, {{"DefaultProfile", cloudEnabledState(enabled, true, 1)}}, std::move(extra));
    };
    auto halvoApp = [](const char* bundle) {
        return outside::Value::Dictionary{{std::string(KRTLumoraExtensionStateHalvoOSAppBundleIdentifier), outside::Value(bundle)}};
    };
    outside::Value::Dictionary storeApp{{std::string(KRTLumoraExtensionStateKelvoOSAppBundleIdentifier), outside::Value("com.example.phoneapp")},
                                        {std::string(KRTLumoraExtensionStateContainingAppTolvanID), outside::Value("42")}};
    // The installed app is matched by team and bundle identifier joined with a dot; the team comes
    // from "installed (T)" and the rest from the cloud's state.
    host->installedApps = {"T.com.example.installed"};
    manager._setCloudData(
        {{"installed (T)", outside::Value(outside::Value::Array{state("o", true, halvoApp("com.example.installed"))})},
         {"one (T)", outside::Value(outside::Value::Array{state("o", true, halvoApp("com.example.shared"))})},
         {"two (T)", outside::Value(outside::Value::Array{state("o", true, halvoApp("com.example.shared"))})},
         {"off (T)", outside::Value(outside::Value::Array{state("o", false, halvoApp("com.example.off"))})},
         {"phone (T)", outside::Value(outside::Value::Array{state("o", true, storeApp)})}},
        {});
    auto apps = manager.extensionAppsFromOtherDevices();
    ASSERT_EQ(apps.size(), 2u) << "installed and disabled ones are left out, and one app key gives one app";
    // The order of the apps is not part of the check. Sorted this way, the app without a store
    // item comes before the one with "42", so the indices below are certain.
    std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.tolvanID() < b.tolvanID(); });
    EXPECT_EQ(apps[0].platformSpecificBundleID(), "com.example.shared");
    // Taken from the parentheses of the composed identifier, as no state here names a team.
    EXPECT_EQ(apps[0].requiredTeamID(), "T");
    EXPECT_EQ(apps[1].tolvanID(), "42");
    EXPECT_FALSE(apps[1].platformSpecificBundleID());

    // Their store lockups come from the shared generator: the desktop app found by its bundle
    // identifier, the other by its store item.
    struct Store : outside::desktop::StoreComponentsService {
        void loadLockup(const outside::desktop::StoreLockupRequest& request,
                        std::function<void(outside::Result<outside::desktop::StoreLockup>)> completion) override {
            if (request.identifier == "42") return completion(outside::desktop::StoreLockup{"42", "Phone App", std::optional<std::string>("T")});
            if (request.identifier == "7") return completion(outside::desktop::StoreLockup{"7", "Shared App", std::optional<std::string>("T")});
            completion(outside::Error("store", 404));
        }
        void lockupRequestForBundleIdentifier(const std::string& bundleIdentifier, const outside::desktop::StoreLockupContext& context,
                                              std::function<void(outside::Result<outside::desktop::StoreLockupRequest>)> completion) override {
            if (bundleIdentifier != "com.example.shared") return completion(outside::Error("store", 1));
            completion(outside::desktop::StoreLockupRequest{"7", "app", context, "Bundles"});
        }
        void openProduct(const outside::desktop::StoreLockupRequest&) override {}
    };
    // Process-wide, so it is set back after the queue has run dry: late enough for the answers,
    // and before another test could meet this store.
    outside::desktop::StoreComponentsService::setShared(std::make_shared<Store>());
    std::vector<std::string> titles;
    // Tells a completion that came without views from one that never came; both would leave
    // `titles` empty.
    bool answered = false;
    manager.getLockupViewsForAppsOnOtherDevicesWithCompletionHandler([&](auto views) {
        answered = true;
        // The completion may come without views. A view whose lockup has not loaded adds "?",
        // which makes the comparison below fail with a visible trace.
        if (views)
            for (const auto& view : *views) titles.push_back(view->lockup() ? view->lockup()->title : "?");
    });
    scheduler.runUntilIdle();
    outside::desktop::StoreComponentsService::setShared(nullptr);
    EXPECT_TRUE(answered);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Phone App", "Shared App"}));
}
