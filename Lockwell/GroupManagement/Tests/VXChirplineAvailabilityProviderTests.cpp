// Whether invitation messages can be sent: the messaging service's availability centre,
// asked under a fresh listener each time.
#include <gtest/gtest.h>

#include "Lockwell/GroupManagement/VXChirplineAvailabilityProvider.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/MessagingAvailabilityCenter.h"

using outside::vendoraccounts::MessagingAvailabilityCenter;

namespace {

// Points the home directory at a temporary one, so the settings file the availability centre reads
// belongs to the running test. Members are built before the constructor's body runs and destroyed
// after the destructor's body, so the directory exists for as long as the override names it.
class ChirplineAvailabilityTest : public ::testing::Test {
protected:
    ChirplineAvailabilityTest() { outside::xdg::setHomeOverrideForTesting(home.path()); }
    ~ChirplineAvailabilityTest() override { outside::xdg::setHomeOverrideForTesting(std::nullopt); }

    // A failed ASSERT leaves this helper and not the calling test, which goes on with whatever
    // file is there. An existing directory is no error, so the helper can be called repeatedly to
    // replace the settings.
    void writeAvailability(const std::string& json) {
        const auto file = MessagingAvailabilityCenter::defaultSettingsFile();
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(outside::writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size())).ok());
    }

    outside::testing::TemporaryDirectory home;
};

}  // namespace

TEST_F(ChirplineAvailabilityTest, ADeviceWithoutTheServiceAnswersFalse) {
    // Nothing has been written under the temporary home, and without a settings file there is no
    // shared centre at all.
    EXPECT_EQ(MessagingAvailabilityCenter::sharedInstance(), nullptr);
    EXPECT_FALSE(VXChirplineAvailabilityProviderMain().isAvailable());
}

TEST_F(ChirplineAvailabilityTest, OnlyAnAvailabilityOfOneIsTrue) {
    struct Case {
        const char* settings;
        bool available;
    };
    // The key is the service and the value its availability. The row with 2 shows that a non-zero
    // value is not enough, and the row for service "2" that another service's availability does
    // not count. Going from the first row to the second also needs the provider to notice the
    // rewritten file.
    const Case cases[] = {
        {R"({"services": {"1": 1}})", true},
        {R"({"services": {"1": 0}})", false},
        {R"({"services": {"1": 2}})", false},
        {R"({"services": {"2": 1}})", false},
        {R"(not json)", false},
    };
    for (const auto& c : cases) {
        writeAvailability(c.settings);
        EXPECT_EQ(VXChirplineAvailabilityProviderMain().isAvailable(), c.available) << c.settings;
    }
}

TEST_F(ChirplineAvailabilityTest, EachReadRegistersAFreshListenerAndRemovesIt) {
    writeAvailability(R"({"services": {"1": 1}})");
    auto centre = MessagingAvailabilityCenter::sharedInstance();
    ASSERT_NE(centre, nullptr);
    const auto before = centre->listenerHistory().size();
    const VXChirplineAvailabilityProviderMain provider;
    ASSERT_TRUE(provider.isAvailable());
    ASSERT_TRUE(provider.isAvailable());
    const auto history = centre->listenerHistory();
    // Two reads add four entries: with `before` at 0, entry 0 is "+" and the first identifier,
    // entry 1 "-" and the same one, and entries 2 and 3 are the same pair for the second read.
    ASSERT_EQ(history.size(), before + 4);
    const std::string first = history[before], second = history[before + 2];
    EXPECT_EQ(first.rfind("+VXChirplineAvailabilityProviderMain-", 0), 0u) << first;
    // substr(1) drops the leading sign, so the removal must name exactly the listener that was
    // added.
    EXPECT_EQ(history[before + 1], "-" + first.substr(1));
    EXPECT_EQ(history[before + 3], "-" + second.substr(1));
    EXPECT_NE(first, second) << "a new identifier per read";
    EXPECT_EQ(centre->registeredListenerCount(), 0u);
    // The file still says 1 for this service; the answer is 0 because the identifier is no longer
    // registered.
    EXPECT_EQ(centre->availabilityForListenerID(first.substr(1), 1), 0) << "a removed listener learns nothing";
}
