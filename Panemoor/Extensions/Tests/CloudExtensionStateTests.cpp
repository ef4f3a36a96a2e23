// The cloud extension state manager's rules: which device's state decides an extension's
// enabled state per profile, the new tab page winner, what this device publishes, how the
// cloud is compared with it, and pruning of devices not seen for two weeks.
#include <gtest/gtest.h>

#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"

namespace {

constexpr double kCloudStateDay = 86400;
const outside::Date kCloudStateNow{800000000};

outside::Value::Dictionary cloudEnabledState(std::optional<bool> enabled, std::optional<bool> byGesture, std::optional<double> daysAgo) {
    outside::Value::Dictionary state;
    if (enabled) state[std::string(KRTLumoraExtensionStateEnabledKey)] = outside::Value(*enabled);
    if (byGesture) state[std::string(KRTLumoraExtensionStateEnabledByUserGestureKey)] = outside::Value(*byGesture);
    if (daysAgo) state[std::string(KRTLumoraExtensionStateLastEnabledModificationDate)] = outside::Value(kCloudStateNow.addingSeconds(-*daysAgo * kCloudStateDay));
    return state;
}

outside::Value cloudDeviceState(std::string device, std::map<std::string, outside::Value::Dictionary> profiles,
                                outside::Value::Dictionary extra = {}) {
    outside::Value::Dictionary profileDictionary;
    for (auto& [profile, state] : profiles) profileDictionary[profile] = outside::Value(state);
    extra[std::string(KRTLumoraExtensionStateDeviceUUIDString)] = outside::Value(std::move(device));
    extra[std::string(KRTLumoraExtensionStateProfilesKey)] = outside::Value(std::move(profileDictionary));
    return outside::Value(std::move(extra));
}

struct CloudStateFakeProvider : KRTCloudExtensionStateProvider {
    std::optional<std::string> profile;
    outside::Value::Dictionary states;
    std::map<std::string, bool> received;

    outside::Value::Dictionary cloudExtensionStateForStateManager(KRTCloudExtensionStateManager&) override { return states; }
    bool hasExtensionWithComposedIdentifier(std::string_view identifier) override { return states.count(identifier) > 0; }
    void setExtensionWithComposedIdentifierIsEnabledInCloud(std::string_view identifier, bool enabled) override {
        received[std::string(identifier)] = enabled;
    }
    std::optional<std::string> profileServerIDForStateManager(KRTCloudExtensionStateManager&) override { return profile; }
};

struct CloudStateFakeAgent : KRTCloudExtensionSyncAgent {
    std::vector<std::vector<std::string>> deletions;
    void deleteCloudExtensionDevicesWithUUIDStrings(std::vector<std::string> uuids,
                                                    std::function<void(std::optional<outside::Error>)> completion) override {
        deletions.push_back(std::move(uuids));
        completion(std::nullopt);
    }
};

std::shared_ptr<CloudStateFakeProvider> cloudStateProvider(std::optional<std::string> profile, outside::Value::Dictionary states) {
    auto provider = std::make_shared<CloudStateFakeProvider>();
    provider->profile = std::move(profile);
    provider->states = std::move(states);
    return provider;
}

}  // namespace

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
        int device = 0;
        for (const auto& state : c.profileStates) {
            std::map<std::string, outside::Value::Dictionary> profiles;
            if (!state.empty()) profiles["P"] = state;
            states.push_back(cloudDeviceState("D" + std::to_string(device++), profiles));
        }
        EXPECT_EQ(KRTCloudExtensionStateManager::_determineEnabledStateFromCloudExtensionState(states, "P"), c.expected) << c.name;
    }
}

TEST(CloudExtensionStateTest, NewTabPageWinner) {
    auto device = [](const char* identifier, bool byGesture, double daysAgo) {
        return outside::Value::Dictionary{
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier), outside::Value(identifier)},
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture), outside::Value(byGesture)},
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageLastModified), outside::Value(kCloudStateNow.addingSeconds(-daysAgo * kCloudStateDay))}};
    };
    struct Case {
        const char* name;
        std::vector<outside::Value::Dictionary> cloud;
        std::optional<outside::Value::Dictionary> local;
        std::optional<std::string> expected;
    } cases[] = {
        {"user gesture beats a later automatic change", {device("a (T)", true, 5), device("b (T)", false, 1)}, std::nullopt, "a (T)"},
        {"between gestures the later wins", {device("a (T)", true, 5)}, device("b (T)", true, 1), "b (T)"},
        {"an empty choice is none", {device("", true, 1), device("b (T)", false, 0)}, std::nullopt, std::nullopt},
        {"no devices", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        outside::Value::Array cloud(c.cloud.begin(), c.cloud.end());
        EXPECT_EQ(KRTCloudExtensionStateManager::_determineNewTabPageFromCloudDeviceState(cloud, c.local), c.expected) << c.name;
    }
}

TEST(CloudExtensionStateTest, PublishesTheDefaultProfilesExtensionsWithEveryProfilesState) {
    KRTCloudExtensionStateManager manager;
    outside::Value::Dictionary identity{{std::string(KRTLumoraExtensionStateDisplayName), outside::Value("Ext")},
                                        {std::string(KRTLumoraExtensionStateContainingAppTolvanID), outside::Value("123")},
                                        {"Unrelated", outside::Value("dropped")}};
    auto withEnabled = [&identity](bool enabled) {
        auto state = identity;
        for (auto& [key, value] : cloudEnabledState(enabled, true, 1)) state[key] = value;
        return outside::Value(state);
    };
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
    EXPECT_EQ(profiles.at("DefaultProfile"), outside::Value(cloudEnabledState(true, true, 1)));
    EXPECT_EQ(profiles.at("Work"), outside::Value(cloudEnabledState(false, true, 1)));
}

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
        outside::Value::Dictionary states{
            {"e (T)", outside::Value(outside::Value::Array{cloudDeviceState("other", {{"DefaultProfile", cloudEnabledState(false, true, 0)}}),
                                                           cloudDeviceState("me", {{"DefaultProfile", c.cloudProfileState}})})}};
        manager._setCloudData(states, {});
        EXPECT_EQ(manager._cloudStatesMatchLocalStatesForDeviceWithUUIDString("me"), c.matches) << c.name;
    }
}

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

    auto associated = manager._allComposedIdentifiersAssociatedWithComposedIdentifier("com.example.mac (T)");
    EXPECT_EQ(associated, (std::vector<std::string>{"com.example.mac (T)", "com.example.phone (T)"}));

    manager._updateStateProvidersFromCloudExtensionState();
    EXPECT_EQ(defaultProfile->received, (std::map<std::string, bool>{{"com.example.mac (T)", true}}));
    EXPECT_EQ(work->received, (std::map<std::string, bool>{{"com.example.mac (T)", false}}));

    EXPECT_TRUE(manager.isExtensionEnabledInCloudWithComposedIdentifier("com.example.mac (T)", "DefaultProfile"));
    EXPECT_FALSE(manager.isExtensionEnabledInCloudWithComposedIdentifier("missing (T)", "DefaultProfile"));
    manager.setExtensionSyncEnabledForTesting(false);
    EXPECT_FALSE(manager.isExtensionEnabledInCloudWithComposedIdentifier("com.example.mac (T)", "DefaultProfile"));
}

TEST(CloudExtensionStateTest, OlderFormatIsNotApplied) {
    KRTCloudExtensionStateManager manager;
    auto provider = cloudStateProvider("DefaultProfile", {{"e (T)", outside::Value(outside::Value::Dictionary{})}});
    manager.addProvider(provider);
    outside::Value::Dictionary old = cloudEnabledState(true, true, 1);
    old[std::string(KRTLumoraExtensionStateDeviceUUIDString)] = outside::Value("d");
    manager._setCloudData({{"e (T)", outside::Value(outside::Value::Array{outside::Value(old)})}}, {});
    manager._updateStateProvidersFromCloudExtensionState();
    EXPECT_TRUE(provider->received.empty());
}

TEST(CloudExtensionStateTest, PruningDropsOnlyDevicesInactiveForTwoWeeks) {
    auto device = [](const char* uuid, std::optional<double> secondsAgo) {
        outside::Value::Dictionary dictionary{{std::string(KRTLumoraExtensionStateDeviceUUIDString), outside::Value(uuid)}};
        if (secondsAgo) dictionary[std::string(KRTLumoraExtensionStateDeviceLastModifiedDate)] = outside::Value(kCloudStateNow.addingSeconds(-*secondsAgo));
        return outside::Value(dictionary);
    };
    double twoWeeks = 14 * kCloudStateDay;
    outside::Value::Array devices{device("old", twoWeeks + 1), device("recent", twoWeeks - 1), device("undated", std::nullopt),
                                  device("me", twoWeeks * 3), device("", twoWeeks * 3)};
    outside::Value::Dictionary states{
        {"a (T)", outside::Value(outside::Value::Array{cloudDeviceState("old", {}), cloudDeviceState("recent", {}), cloudDeviceState("old", {})})},
        {"b (T)", outside::Value(outside::Value::Array{cloudDeviceState("old", {})})},
    };

    auto agent = std::make_shared<CloudStateFakeAgent>();
    KRTCloudExtensionStateManager manager(agent);
    manager._setCloudData(states, devices);
    EXPECT_TRUE(manager._pruneInactiveDevices("me", kCloudStateNow));

    EXPECT_EQ(agent->deletions, (std::vector<std::vector<std::string>>{{"old"}}));
    ASSERT_EQ(manager.cloudDevices()->size(), 4u);
    const auto& remaining = *manager.cloudExtensionStates();
    ASSERT_EQ(remaining.size(), 1u) << "an extension whose list became empty is dropped";
    ASSERT_EQ(remaining.at("a (T)").size(), 2u) << "only the device's first state goes";
    EXPECT_EQ(*remaining.at("a (T)")[0].find(KRTLumoraExtensionStateDeviceUUIDString)->asString(), "recent");

    EXPECT_FALSE(manager._pruneInactiveDevices("me", kCloudStateNow)) << "nothing left to prune";
    EXPECT_EQ(agent->deletions.size(), 1u);
}
