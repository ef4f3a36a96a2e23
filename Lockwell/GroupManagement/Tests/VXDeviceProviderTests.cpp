// The user's devices and their sharing availability: the provider over the vendor account
// service's device list, and the page that lists the devices to update.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "Lockwell/GroupManagement/VXDeviceListView.h"
#include "Lockwell/GroupManagement/VXDeviceProvider.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"
#include "Outside/VendorAccounts/DeviceList.h"

namespace va = outside::vendoraccounts;
using namespace outside::ui;

namespace {

// Takes over the log sink from construction to destruction, so a test creates it before the call
// whose messages it wants. The sink keeps a raw pointer to this object, which therefore must not
// be copied or moved while it is installed.
struct LogCapture {
    LogCapture() {
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            // Other levels are dropped here, so a test can compare the whole vector, order and
            // repeats included, without lower-level messages upsetting it.
            if (r.level == outside::log::Level::Error) errors.push_back(r.message);
        });
    }
    // Detaches the sink while the vector still exists. Otherwise a later error record would be
    // pushed into a destroyed object.
    ~LogCapture() { outside::log::setSinkForTesting(nullptr); }
    std::vector<std::string> errors;
};

// The model comes last here so that it can have a default, but it is the second field of the
// record. The four texts share one type, so an argument in the wrong place still compiles and only
// changes what a row tests.
va::RemoteDevice remote(std::optional<std::string> name, std::optional<std::string> system, std::optional<std::string> version,
                        std::optional<outside::Date> updated, std::optional<std::string> model = "Laptop3,1") {
    return va::RemoteDevice{std::move(name), std::move(model), std::move(system), std::move(version), updated};
}

// Keeps the order and repeated names, so comparing two results also checks the sequence and that
// twins are not merged.
std::vector<std::string> names(const VXDeviceSharingAvailability::Devices& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d->deviceName());
    return out;
}

class DeviceProviderTest : public ::testing::Test {
protected:
    // Members are initialized before a constructor's body runs, so the temporary directory already
    // exists when its path is handed over.
    DeviceProviderTest() { outside::xdg::setHomeOverrideForTesting(home.path()); }
    // A destructor's body runs before the members are destroyed, so the override is gone before
    // the directory it points to.
    ~DeviceProviderTest() override { outside::xdg::setHomeOverrideForTesting(std::nullopt); }

    // A failed assertion here ends this helper alone. The failure is recorded, but the calling
    // test goes on.
    void signIn(const std::string& altDSID = "001") {
        ASSERT_TRUE(va::VendorAccountStore::defaultStore()->setPrimaryAccount(va::VendorAccount{altDSID, std::nullopt, std::nullopt}));
    }
    // An output stream does not create missing directories, so these are made first. The stream is
    // a temporary that closes at the end of its statement, so the text is on disk before a fetch
    // can read it.
    void writeList(const std::string& text) {
        std::filesystem::create_directories(VXDeviceProvider::devicesFile().parent_path());
        std::ofstream(VXDeviceProvider::devicesFile()) << text;
    }
    // One shape for both ways of fetching, so the same checks serve both. The counter shows an
    // answer that never comes or comes twice, which the other two fields could not.
    struct Answer {
        int calls = 0;
        std::shared_ptr<VXDeviceSharingAvailability> availability;
        std::optional<outside::Error> error;
    };
    // Through the completion form, or awaiting the fetch as the library's callers do.
    Answer fetch(bool awaited = false) {
        // Both callbacks below write to this local by reference, so they have to run before the
        // function returns.
        Answer answer;
        if (awaited) {
            // This form delivers either a value or an error in one object. It is unpacked into the
            // two fields that the completion form fills directly.
            VXDeviceProvider::fetchListsOfSharingDevicesSeparatedByAvailability().start([&answer](VXDeviceProvider::Availability a) {
                ++answer.calls;
                if (a) answer.availability = a.value();
                else answer.error = a.error();
            });
        } else {
            VXDeviceProvider::fetchListsOfSharingDevicesSeparatedByAvailability(
                [&answer](std::shared_ptr<VXDeviceSharingAvailability> a, std::optional<outside::Error> e) {
                    ++answer.calls;
                    answer.availability = std::move(a);
                    answer.error = std::move(e);
                });
        }
        // Drains the queued work. Returning earlier would hand back an empty answer and leave a
        // callback pointing to a dead local.
        scheduler.runUntilIdle();
        return answer;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
};

}  // namespace

TEST_F(DeviceProviderTest, AnswersOnceWithTheListsOrOnlyTheError) {
    // Taken relative to the present because the fetch applies its own cut-off. A fixed date would
    // one day fall behind it, and both devices would vanish from the lists.
    const std::string recent = outside::Date::now().addingSeconds(-60).iso8601();
    // An absent account means signed out and an absent file means none is written. When an error
    // is given, as domain and code, the two name lists are not looked at.
    struct Case {
        const char* what;
        std::optional<std::string> signedIn;
        std::optional<std::string> file;
        std::optional<std::pair<std::string, std::int64_t>> error;
        std::vector<std::string> available, unavailable;
    };
    // The list belongs to account 001 and both devices are recent, so the version alone separates
    // them: halvoOS 14 reaches its threshold of 14, while brisOS 16 stays below 17.
    const std::string list = R"({"altDSID": "001", "devices": [{"displayName": "Laptop", "modelCode": "Laptop3,1", "operatingSystemName": "halvoOS",
        "operatingSystemVersion": "14.1", "lastUpdated": ")" + recent + R"("}, {"displayName": "Old Phone", "modelCode": "Phone9,1",
        "operatingSystemName": "brisOS", "operatingSystemVersion": "16.7.2", "lastUpdated": ")" + recent + R"("}]})";
    // The codes tell the failures apart: the provider's 0 for no account and 1 for a response
    // without devices, against the service's own 1 under its own domain. That last one is provoked
    // by signing in as 002 while the file belongs to 001.
    const Case cases[] = {
        {"nobody signed in", std::nullopt, list, std::pair{std::string(VXDeviceProviderErrorDomain), 0}, {}, {}},
        {"the service's own error passes unchanged", "002", list, std::pair{std::string(va::kErrorDomain), 1}, {}, {}},
        {"a response without a device list", "001", R"({"altDSID": "001"})", std::pair{std::string(VXDeviceProviderErrorDomain), 1}, {}, {}},
        {"no device at all is no failure", "001", std::nullopt, std::nullopt, {}, {}},
        {"the account's devices", "001", list, std::nullopt, {"Laptop"}, {"Old Phone"}},
    };
    for (const bool awaited : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (awaited ? ", awaited" : ", with a completion"));
            // The rows share one home, so the file of the row before must go. Otherwise the row
            // without a file would read the previous row's response and fail. Removing a file that
            // does not exist is no error.
            std::filesystem::remove(VXDeviceProvider::devicesFile());
            // Signing out has to be explicit: on the second round the account of the last row is
            // still set when the signed-out row begins.
            ASSERT_TRUE(va::VendorAccountStore::defaultStore()->setPrimaryAccount(
                c.signedIn ? std::optional(va::VendorAccount{*c.signedIn, std::nullopt, std::nullopt}) : std::nullopt));
            if (c.file) writeList(*c.file);
            auto answer = fetch(awaited);
            EXPECT_EQ(answer.calls, 1);
            if (c.error) {
                EXPECT_FALSE(answer.availability) << "no partial result";
                ASSERT_TRUE(answer.error);
                EXPECT_TRUE(answer.error->is(c.error->first, c.error->second)) << answer.error->debugDescription();
            } else {
                EXPECT_FALSE(answer.error);
                ASSERT_TRUE(answer.availability);
                // Compared as sequences, so a device in the wrong list, a missing one or a changed
                // order each fails.
                EXPECT_EQ(names(answer.availability->devicesWithSharingAvailable()), c.available);
                EXPECT_EQ(names(answer.availability->devicesWithSharingUnavailable()), c.unavailable);
            }
        }
    }
    signIn();
    // The last row left its list file in place and the account matches it, so this call takes the
    // successful path with nobody to tell. The check is that it ends without a crash.
    VXDeviceProvider::fetchListsOfSharingDevicesSeparatedByAvailability(nullptr);
    scheduler.runUntilIdle();  // without a completion the work still runs, its outcome dropped
}

TEST_F(DeviceProviderTest, OtherModulesReachTheClassesByNameAndSelector) {
    namespace rt = outside::runtime;
    // The casts are unchecked: each relies on the looked-up name belonging to the class type
    // written beside it.
    const auto* deviceClass = static_cast<const VXDeviceClass*>(rt::lookUpClass("VXDevice"));
    const auto* availabilityClass = static_cast<const VXDeviceSharingAvailabilityClass*>(rt::lookUpClass("VXDeviceSharingAvailability"));
    const auto* providerClass = static_cast<const VXDeviceProviderClass*>(rt::lookUpClass("VXDeviceProvider"));
    // Stops the test before any of the three pointers is dereferenced below.
    ASSERT_TRUE(deviceClass && availabilityClass && providerClass);

    // Each colon in the selector stands for one argument, matched by position, so the four values
    // must follow the order of the labels.
    auto made = VXDevice::send("initWithDeviceName:operatingSystemName:operatingSystemVersion:deviceImageSymbolName:",
                               {std::string("Laptop"), std::string("halvoOS"), std::string("14.1"), std::string("laptop")}, *deviceClass);
    ASSERT_FALSE(made.error);
    // A value in a std::any comes back only under its exact type, the const of the pointed-to
    // device included. Any other type throws.
    const auto device = std::any_cast<std::shared_ptr<const VXDevice>>(made.value);
    for (const auto& [selector, value] : std::vector<std::pair<std::string, std::string>>{
             {"deviceName", "Laptop"}, {"operatingSystemName", "halvoOS"}, {"operatingSystemVersion", "14.1"}, {"deviceImageSymbolName", "laptop"}})
        EXPECT_EQ(std::any_cast<std::string>(device->perform(selector).value), value) << selector;
    // A selector the device does not answer is reported through the result's error, not by an
    // exception.
    EXPECT_TRUE(device->perform("setDeviceName:", {std::string("x")}).error) << "read-only: no setter";

    auto answer = VXDeviceSharingAvailability::send("initWithDevicesWithSharingAvailable:devicesWithSharingUnavailable:",
                                                    {VXDevices{device}, VXDevices{}}, *availabilityClass);
    ASSERT_FALSE(answer.error);
    const auto availability = std::any_cast<std::shared_ptr<VXDeviceSharingAvailability>>(answer.value);
    EXPECT_EQ(std::any_cast<VXDevices>(availability->perform("devicesWithSharingAvailable").value), VXDevices{device});
    EXPECT_TRUE(std::any_cast<VXDevices>(availability->perform("devicesWithSharingUnavailable").value).empty());

    signIn();
    int calls = 0;
    std::optional<outside::Error> error;
    // Declared with the provider's own completion type, not as a bare lambda, because it travels
    // through a type-erased argument list where the exact type matters.
    const VXDeviceProvider::Completion completion = [&](std::shared_ptr<VXDeviceSharingAvailability>, std::optional<outside::Error> e) {
        ++calls;
        error = std::move(e);
    };
    // The result of the send tells only whether the call could be made. How the fetch itself went
    // arrives later, through the completion.
    const auto sent = VXDeviceProvider::send("fetchListsOfSharingDevicesSeparatedByAvailability:", {completion}, *providerClass);
    EXPECT_FALSE(sent.error);
    EXPECT_FALSE(sent.value.has_value()) << "the fetch has no result";
    scheduler.runUntilIdle();
    EXPECT_EQ(calls, 1);
    // The home is new for each test and nothing was written to it here, so this is the same case
    // as the row without a file above.
    EXPECT_FALSE(error) << "signed in without a device list file: no device, no failure";
}

// The split depends on its two arguments alone, so it needs neither the fixture's home nor an
// account nor a scheduler.
TEST(DeviceProvider, SplitsByTheSystemsThresholdKeepingOrderAndSkippingWhatCannotBeRead) {
    LogCapture log;
    // A fixed instant makes the boundary exact: a device updated at that very second is kept, one
    // updated a second earlier is dropped.
    const auto cutOff = outside::Date::fromUnixSeconds(1'800'000'000);
    const auto fresh = cutOff.addingSeconds(3600);
    // The thresholds are major version 17 for brisOS and 14 for halvoOS, compared with the
    // system's name in its exact case. A device of a known system below its threshold is listed as
    // unavailable, while an old or unknown one appears in neither list.
    const std::vector<va::RemoteDevice> devices = {
        remote("bris 16", "brisOS", "16.7.2", fresh),
        remote("bris 17", "brisOS", "17.0", fresh),
        remote("halvo 13", "halvoOS", "13.6", fresh),
        remote("halvo 14", "halvoOS", "14", fresh),
        remote("dotted", "brisOS", ".17.1", fresh),
        remote("at the cut-off", "halvoOS", "15.1", cutOff),
        remote("a second too old", "halvoOS", "15.1", cutOff.addingSeconds(-1)),
        remote("other case", "BrisOS", "18.0", fresh),
        remote("third system", "Linux", "6.1", fresh),
        remote("no date", "brisOS", "17.0", std::nullopt),
        remote("word", "brisOS", "seventeen", fresh),
        remote("17a", "brisOS", "17a.1", fresh),
        remote("empty version", "brisOS", "", fresh),
        remote(std::nullopt, "brisOS", "17.0", fresh),
        remote("twin", "brisOS", "17.2", fresh),
        remote("twin", "brisOS", "17.2", fresh),
    };
    auto split = VXDeviceProvider::separatedByAvailability(devices, cutOff);
    EXPECT_EQ(names(split->devicesWithSharingAvailable()), (std::vector<std::string>{"bris 17", "halvo 14", "dotted", "at the cut-off", "twin", "twin"}));
    EXPECT_EQ(names(split->devicesWithSharingUnavailable()), (std::vector<std::string>{"bris 16", "halvo 13"}));
    const auto& available = split->devicesWithSharingAvailable();
    // Positions 4 and 5 are the twins. Their ids must differ, so an id cannot be computed from the
    // visible fields.
    EXPECT_NE(available[4]->id(), available[5]->id()) << "equal fields, two elements";
    EXPECT_EQ(available[0]->operatingSystemVersion(), "17.0") << "the version text is kept as reported";
    // Derived from the model code that the helper fills in by default, not from the system's name.
    EXPECT_EQ(available[0]->deviceImageSymbolName(), "laptopcomputer");
    const std::string invalidDate = "Skipping remote device with invalid last updated date: <private>";
    const std::string invalidAttributes = "Skipping remote device with invalid attributes: <private>";
    // Five messages in input order: one for the missing date, then four for the word, \"17a\", the
    // empty version and the missing name. The rows for the old device, the other case and the
    // third system add none.
    EXPECT_EQ(log.errors, (std::vector<std::string>{invalidDate, invalidAttributes, invalidAttributes, invalidAttributes, invalidAttributes}))
        << "too old and other systems are dropped without a word";

    // The placeholder holds the device record itself, written where private logging is on.
    log.errors.clear();
    // This switch outlives the test, and other tests here expect the placeholder, so it is turned
    // off again right after the one call that needs it.
    outside::log::setPrivateLoggingEnabled(true);
    VXDeviceProvider::separatedByAvailability({remote("no date", "brisOS", "17.0", std::nullopt), remote(std::nullopt, "brisOS", "17.0", fresh)}, cutOff);
    outside::log::setPrivateLoggingEnabled(false);
    // An absent field is written as a bare nil and a present one in quotes, so a missing name can
    // be told from an empty one.
    EXPECT_EQ(log.errors,
              (std::vector<std::string>{"Skipping remote device with invalid last updated date: <RemoteDevice displayName=\"no date\" modelCode=\"Laptop3,1\" "
                                        "operatingSystemName=\"brisOS\" operatingSystemVersion=\"17.0\" lastUpdated=nil>",
                                        "Skipping remote device with invalid attributes: <RemoteDevice displayName=nil modelCode=\"Laptop3,1\" "
                                        "operatingSystemName=\"brisOS\" operatingSystemVersion=\"17.0\" lastUpdated=\"" + fresh.iso8601() + "\">"}));
}

TEST(DeviceProvider, ReadsTheMajorVersionAndFindsTheDevicesPicture) {
    // The first non-empty part between dots must be a whole signed number: \"..9\" gives 9 and
    // \"-3.1\" gives -3, but \"17a\" gives nothing, not 17. A number too large for 64 bits also
    // gives nothing instead of being clamped.
    const std::pair<const char*, std::optional<std::int64_t>> versions[] = {
        {"17.4.1", 17}, {".17.1", 17}, {"14", 14}, {"+15.2", 15}, {"-3.1", -3}, {"..9", 9}, {"17a", std::nullopt}, {"", std::nullopt},
        {"abc", std::nullopt}, {"...", std::nullopt}, {"+-3", std::nullopt}, {"-", std::nullopt}, {"99999999999999999999.1", std::nullopt},
    };
    for (const auto& [text, major] : versions)
        EXPECT_EQ(VXDeviceProvider::majorOperatingSystemVersion(remote("d", "brisOS", text, std::nullopt)), major) << text;
    EXPECT_EQ(VXDeviceProvider::majorOperatingSystemVersion(remote("d", "brisOS", std::nullopt, std::nullopt)), std::nullopt);

    LogCapture log;
    const std::string failed = "Failed to get info required to fetch symbol for a device <private>";
    struct Case {
        std::optional<std::string> model;
        std::string symbol;
        bool logged;
    };
    // The phone symbol is the fallback for three different reasons, and the log tells them apart:
    // a known kind that merely lacks a symbol is silent, an unknown or absent model is reported.
    const Case cases[] = {
        {"Laptop3,1", "laptopcomputer", false},
        {"Phone15,2", "phone", false},
        {"Tablet7,1", "tablet.landscape", false},
        {"Watch5,1", VXDeviceProvider::kPhoneSymbolName, false},  // a known kind without a symbol
        {"Toaster1,1", VXDeviceProvider::kPhoneSymbolName, true},  // no uniform type
        {std::nullopt, VXDeviceProvider::kPhoneSymbolName, true},
    };
    for (const auto& c : cases) {
        // One capture serves all rows, so the message of the row before has to be cleared.
        log.errors.clear();
        // The device has a recognizable name, yet the expected message holds only the placeholder.
        EXPECT_EQ(VXDeviceProvider::deviceImageSymbolName(remote("Ada's device", "brisOS", "17", std::nullopt, c.model)), c.symbol);
        EXPECT_EQ(log.errors, c.logged ? std::vector<std::string>{failed} : std::vector<std::string>{}) << c.model.value_or("none");
    }
}

TEST(DeviceListView, ListsTheDevicesToUpdateAlwaysAndTheOthersOnlyWhenThereAreAny) {
    // Each call makes a separate object, so the twins below are two elements with equal fields and
    // not one element listed twice.
    auto device = [](const char* name, const char* system, const char* version) {
        return std::make_shared<const VXDevice>(name, system, version, "laptopcomputer");
    };
    struct Case {
        const char* what;
        VXDeviceSharingAvailability::Devices available, unavailable;
    };
    const Case cases[] = {
        {"both empty", {}, {}},
        {"only devices that can", {device("Laptop", "halvoOS", "14.2")}, {}},
        {"both, with twins", {device("Laptop", "halvoOS", "14.2")}, {device("Phone", "brisOS", "16.1"), device("Phone", "brisOS", "16.1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int continued = 0;
        Inspector ui(VXDeviceListView{std::make_shared<VXDeviceSharingAvailability>(c.available, c.unavailable), [&] { ++continued; }});
        EXPECT_TRUE(ui.byText("Update Devices to Access Shared Vorerodid").exists());
        EXPECT_TRUE(ui.byText("Some of your devices will need to be updated before they can access Shared Password Groups.").exists());
        auto unavailable = ui.byId("SharingUnavailableSection");
        // The look-ups below start from this section, so the test stops if it is missing.
        ASSERT_TRUE(unavailable.exists()) << "always present";
        EXPECT_TRUE(unavailable.byText("Shared Vorerodid Unavailable").exists());
        // For the twins this means 2 devices times 2 images, 4 in all, so merging equal rows would
        // be noticed. With no devices the count is 0, so the section's heading may not carry an
        // image.
        EXPECT_EQ(unavailable.allByKind(Kind::image).size(), c.unavailable.size() * 2) << "each row: its picture and the warning mark";
        auto available = ui.byId("SharingAvailableSection");
        EXPECT_EQ(available.exists(), !c.available.empty());
        if (available) {
            EXPECT_TRUE(available.byText("Shared Vorerodid Available").exists());
            EXPECT_FALSE(available.byId("DeviceWarning").exists()) << "only devices to update carry the mark";
            // U+200E is the left-to-right mark. It is invisible but part of the text, so a look-up
            // without it finds nothing.
            EXPECT_TRUE(available.byText("\u200EhalvoOS 14.2").exists()) << "the mark keeps name before version";
            // The name and its system line are one label group.
            const auto group = available.byKind(Kind::group);
            ASSERT_TRUE(group.exists()) << "no label group";
            EXPECT_TRUE(group.byText("Laptop").exists());
            EXPECT_TRUE(group.byText("\u200EhalvoOS 14.2").exists());
        }
        // Pressed twice to show that the page does not disarm its button after the first press.
        ASSERT_TRUE(ui.byId("ContinueButton").press());
        ASSERT_TRUE(ui.byId("ContinueButton").press());
        EXPECT_EQ(continued, 2) << "every press is handed on";
        EXPECT_TRUE(ui.byText("Continue").exists());
    }
}

// The page's fixed texts are this library's: a look-up that names no library reads its table
// (there the key "Hide (toolbar button)" reads "Hide"). The system text is a localizable
// text of two arguments, so a translation may place name and version.
TEST(DeviceListView, ItsTextsComeFromThisLibrarysTableAndTheSystemTextIsLocalizable) {
    // The result equals neither argument, so it must have been read from a table and cannot be a
    // fallback to what was passed in.
    EXPECT_EQ(KRTLookUpLocalizedString("Not in any table", "Hide (toolbar button)"), "Hide");
    const LocalizedStringKey system = VXDeviceListView::operatingSystemText(VXDevice("Phone", "brisOS", "17.4.1", "phone"));
    EXPECT_EQ(system.key, "\u200E%@ %@");
    // Guards the two index accesses that follow.
    ASSERT_EQ(system.args.size(), 2u);
    EXPECT_EQ(system.args[0].text, "brisOS");
    EXPECT_EQ(system.args[1].text, "17.4.1");
}

// 180 days back in the user's calendar keeps the clock time across a daylight-saving change,
// so the cut-off is not 180 times 24 hours.
TEST(DeviceProvider, TheCutOffIs180CalendarDaysBack) {
    const char* before = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned. The old pointer is used
    // afterwards only to tell whether the variable was set at all.
    const std::string kept = before ? before : "";
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library read the changed variable. Without it the conversions could go on using
    // the previous zone.
    tzset();
    const auto now = *outside::Date::fromISO8601("2026-06-01T10:00:00Z");  // noon, summer time
    // 180 days before 1 June is 3 December. Noon in Berlin is 10:00 UTC in summer but 11:00 UTC in
    // winter, whereas subtracting 180 times 24 hours would give 10:00 UTC, eleven in the morning
    // there.
    EXPECT_EQ(VXDeviceProvider::oldestSharingDeviceUpdate(now).iso8601(), "2025-12-03T11:00:00Z") << "noon, winter time";
    // An unset variable and an empty one mean different zones, so a variable that was not set is
    // removed and not set to an empty text.
    if (before) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}
