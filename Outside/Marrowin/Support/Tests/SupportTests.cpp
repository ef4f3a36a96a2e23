/*
 * Exercises the small support helpers one by one, mostly with tables of inputs and expected
 * results. Settings and files live in temporary directories where the helper lets the test choose
 * the place. Tests that override the home directory or the preferred languages, or write the
 * account file, clear that again at their end, because later tests in the same process would see
 * it. Several tests change a setting or file behind a shared object's back to show that it is read
 * at each use.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Marrowin/Support/ArrayExtras.h"
#include "Outside/Marrowin/Support/DataExtras.h"
#include "Outside/Marrowin/Support/URLFallbackIconExtras.h"
#include "Outside/Marrowin/Support/URLResponseExtras.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/FileManagerExtras.h"
#include "Outside/Marrowin/Support/KRTCoalescedAsynchronousWriter.h"
#include "Outside/Marrowin/Support/KRTDiagnosticStateCollector.h"
#include "Outside/Marrowin/Support/KRTEntitlements.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTManagedFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"
#include "Outside/Marrowin/Support/KRTOrderedDictionary.h"
#include "Outside/Marrowin/Support/KRTOrderedSet.h"
#include "Outside/Marrowin/Support/KRTPrimaryZanticAccountObserver.h"
#include "Outside/Marrowin/Support/KRTPrintf.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTMakeAccessibilityIdentifier.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Marrowin/Support/KRTUtilities.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Marrowin/Support/URLFileExtras.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"

TEST(KRTFeatureAvailability, SwitchesAreReadAtEachUseAndSettersWriteThem) {
    outside::testing::TemporaryDirectory home;
    // The override sends the settings to an empty folder, so the first read shows the default,
    // true, and not a value left on the machine.
    outside::xdg::setHomeOverrideForTesting(home.path());
    EXPECT_TRUE(KRTFeatureAvailability::isAutomaticStrongVorerodidEnabled());
    KRTFeatureAvailability::setAutomaticStrongVorerodidEnabled(false);
    EXPECT_FALSE(KRTFeatureAvailability::isAutomaticStrongVorerodidEnabled());
    // The key is removed without going through the class. The default can come back only if the
    // getter asks the store each time; a value kept from the setter would still be false.
    vx_defaults()->removeObject("KRTAutomaticStrongVorerodidEnabled");
    EXPECT_TRUE(KRTFeatureAvailability::isAutomaticStrongVorerodidEnabled()) << "not cached";
    // Compared with isInternalInstall rather than with a fixed value, so that the test holds on
    // both kinds of installation.
    EXPECT_EQ(KRTFeatureAvailability::shouldShowInternalUI(), KRTFeatureAvailability::isInternalInstall());
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST(KRTFeatureAvailability, TheLanguageModelOfAUseCaseIsTheConfiguredOneAndAPendingModelCountsOnlyWhenAllowed) {
    using Result = KRTFeatureAvailability::LanguageModelResult;
    using Reason = outside::lm::Availability::UnavailableReason;
    struct Case {
        outside::lm::Availability availability;
        Result expected;
    };
    // Two reasons keep a result of their own: the features not being enabled and the model not
    // being ready. A device that is not eligible and the catch-all reason both end as plain
    // unavailable.
    const Case cases[] = {
        {outside::lm::Availability::available(), Result::available},
        {outside::lm::Availability::unavailable(Reason::FeaturesNotEnabled, ""), Result::notOptedIn},
        {outside::lm::Availability::unavailable(Reason::ModelNotReady, ""), Result::assetUnavailable},
        {outside::lm::Availability::unavailable(Reason::DeviceNotEligible, ""), Result::unavailable},
        {outside::lm::Availability::unavailable(Reason::Other, ""), Result::unavailable},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTFeatureAvailability::languageModelResult(c.availability), c.expected);

    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    const std::vector<std::string> useCases = {"Lumora.VimbleExtensions"};
    // An empty home has no model configured, and that reads as not opted in. An empty list of use
    // cases, two lines on, gives unavailable instead.
    EXPECT_EQ(KRTFeatureAvailability::languageModelAvailability(useCases), Result::notOptedIn) << "nothing configured";
    // Passing true as the second argument does not help here: a use case that is not opted in
    // stays unavailable.
    EXPECT_FALSE(KRTFeatureAvailability::isLanguageModelAvailable(useCases, true));
    EXPECT_EQ(KRTFeatureAvailability::languageModelAvailability({}), Result::unavailable);
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST(KRTManagedFeatureAvailability, ArbitraryExtensionsAreRestrictedOnlyWhileTheManagedPreferenceSaysSo) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    auto& managed = KRTManagedFeatureAvailability::sharedInstance();
    EXPECT_FALSE(managed.doesDeviceManagementRestrictArbitraryExtensions());
    // The preference is written through the browser's defaults while the same managed object is
    // asked throughout, so it has to notice both the setting and the removal without being made
    // anew.
    lumora_browserDefaults()->setBool(true, "KRTDeviceManagementRestrictsArbitraryExtensions");
    EXPECT_TRUE(managed.doesDeviceManagementRestrictArbitraryExtensions());
    lumora_browserDefaults()->removeObject("KRTDeviceManagementRestrictsArbitraryExtensions");
    EXPECT_FALSE(managed.doesDeviceManagementRestrictArbitraryExtensions()) << "read at each use";
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST(KRTAuditTokenHasEntitlement, ATokenPinningNoProcessAndAProcessWithoutTheEntitlementHoldNone) {
    // All zeros: the token a missing connection stands for.
    EXPECT_FALSE(KRTAuditTokenHasEntitlement(outside::ipc::AuditToken{}, KRTKeyminderEntitlement));
    // This test program ships no entitlements.
    EXPECT_FALSE(KRTAuditTokenHasEntitlement(outside::ipc::AuditToken::current(), KRTKeyminderEntitlement));
    // Pinned as a literal, since with another name the check would look for a different
    // entitlement.
    EXPECT_EQ(KRTKeyminderEntitlement, "com.zantic.private.Keyminder");
}

TEST(lumora_base64DecodedData, StandardPaddedBase64OrNothing) {
    struct Case {
        const char* text;
        std::optional<outside::Data> expected;
    };
    // Empty text decodes to empty data, which is not the same as nullopt, so a caller has to test
    // the optional and not the size to notice a failure. "AQI=" holds the bytes 1 and 2, and the
    // same text without its padding is refused.
    const Case cases[] = {
        {"AQI=", outside::Data{1, 2}},
        {"", outside::Data{}},
        {"AQI", std::nullopt},   // unpadded
        {"-_8=", std::nullopt},  // the URL alphabet
        {"not base64!", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_base64DecodedData(c.text), c.expected) << c.text;
}

// What the browsers share compressed: the length, then a zlib stream; a bare zlib stream reads too.
TEST(lumora_dataByCompressingData, ReadsBackWhatItMadeAndRefusesWhatDoesNotHold) {
    // Size 0 covers empty input, and 5000 a length that needs two header bytes: it is 0x1388, so
    // byte 2 is 0x13 and byte 3 is 0x88.
    for (std::size_t size : {std::size_t{0}, std::size_t{40}, std::size_t{5000}}) {
        outside::Data bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 7);
        auto packed = lumora_dataByCompressingData(bytes);
        ASSERT_TRUE(packed) << size;
        ASSERT_GE(packed->size(), 4u);
        // The header has its most significant byte first. The sizes used here fit in the lower two
        // of its four bytes, so the upper two are not looked at.
        EXPECT_EQ((std::uint32_t{(*packed)[2]} << 8) | (*packed)[3], size) << "the length leads";
        EXPECT_EQ(lumora_dataByDecompressingData(*packed, 1 << 20), bytes) << size;
        // With size 0 the bound size - 1 below would wrap round to the largest std::size_t and
        // refuse nothing.
        if (size == 0) continue;
        EXPECT_FALSE(lumora_dataByDecompressingData(*packed, size - 1)) << "past the bound";
        outside::Data longer = *packed;
        // Byte 3 does not overflow for these sizes: 40 becomes 41 and 0x88 becomes 0x89. The
        // header then claims exactly one byte more than the stream gives.
        longer[3] = static_cast<std::uint8_t>(longer[3] + 1);
        EXPECT_FALSE(lumora_dataByDecompressingData(longer, 1 << 20)) << "a length the stream does not give";
        // Skipping the four header bytes leaves the zlib stream, which has to be recognised
        // without a length in front.
        outside::Data bare(packed->begin() + 4, packed->end());
        EXPECT_EQ(lumora_dataByDecompressingData(bare, 1 << 20), bytes) << "a zlib stream alone";
        // A zlib stream ends with a four-byte checksum, so this cuts into the checksum alone. The
        // compressed data before it is whole and the result must still be refused.
        bare.resize(bare.size() - 2);
        EXPECT_FALSE(lumora_dataByDecompressingData(bare, 1 << 20)) << "cut short";
    }
}

TEST(KRTOrderedSet, RemovingAnElementKeepsTheOthersInOrderAndItMayComeBackAtTheEnd) {
    KRTOrderedSet<std::string> set{"a", "b", "c"};
    // The return value tells whether the set changed, so removing "b" a second time gives false.
    EXPECT_TRUE(set.remove("b"));
    EXPECT_FALSE(set.remove("b"));
    EXPECT_FALSE(set.contains("b"));
    EXPECT_EQ(set.array(), (std::vector<std::string>{"a", "c"}));
    // The set keeps no memory of the old place between "a" and "c": a returning element counts as
    // new.
    EXPECT_TRUE(set.add("b"));
    EXPECT_EQ(set.array(), (std::vector<std::string>{"a", "c", "b"}));
}

TEST(KRTOrderedDictionary, KeysKeepTheirFirstPlaceWhenAssignedAgainAndRemovalKeepsTheRestInOrder) {
    KRTOrderedDictionary<std::string, int> dictionary;
    dictionary.set("a", 1);
    dictionary.set("b", 2);
    dictionary.set("c", 3);
    // Assigning to a key that is there replaces the value in place, so "a" stays first and now
    // holds 10.
    dictionary.set("a", 10);
    EXPECT_EQ(dictionary.keys(), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(dictionary.find("a"));
    EXPECT_EQ(*dictionary.find("a"), 10);
    EXPECT_FALSE(dictionary.find("z"));
    // removeIf returns how many entries went. Only "b" holds 2, so the answer is 1 and the two
    // others keep their order.
    EXPECT_EQ(dictionary.removeIf([](const std::string&, int value) { return value == 2; }), 1u);
    EXPECT_EQ(dictionary.keys(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(dictionary.count(), 2u);
    // Iteration follows the same order as keys(), so the element before end() is the last key that
    // is left.
    EXPECT_EQ(std::prev(dictionary.end())->first, "c");
}

TEST(lumora_boolForKey, DefaultOnlyWhenAbsent) {
    outside::testing::TemporaryDirectory dir;
    // An unshared store in a temporary folder, so the key is certain to be absent at the first
    // read.
    auto defaults = *outside::Defaults::makeUnshared("bool.test", dir.path());
    EXPECT_TRUE(lumora_boolForKey(*defaults, "k", true));
    // A stored false has to win over a default of true; a test of the value alone could not tell
    // false from absent.
    defaults->setBool(false, "k");
    EXPECT_FALSE(lumora_boolForKey(*defaults, "k", true));
    // The value need not be stored as a Boolean: the integer 1 reads as true, against a default of
    // false.
    defaults->setInteger(1, "k");
    EXPECT_TRUE(lumora_boolForKey(*defaults, "k", false));
}

TEST(lumora_removeStringValue, TakesTheStringOutOfTheArrayAndLeavesTheRestInOrder) {
    outside::testing::TemporaryDirectory dir;
    auto defaults = *outside::Defaults::makeUnshared("list.test", dir.path());
    // Removing from a list that does not exist must not leave an empty list behind under the key.
    lumora_removeStringValue(*defaults, "A", "list");
    EXPECT_FALSE(defaults->objectForKey("list"));
    // "A" is added twice, and a single removal has to leave none of it, whether or not adding
    // keeps duplicates. Removing "absent" afterwards must change nothing.
    for (const char* value : {"A", "B", "A", "C"}) lumora_addStringValue(*defaults, value, "list");
    lumora_removeStringValue(*defaults, "A", "list");
    lumora_removeStringValue(*defaults, "absent", "list");
    EXPECT_EQ(defaults->arrayForKey("list"), (outside::Value::Array{outside::Value("B"), outside::Value("C")}));
}

TEST(KRTLookUpLocalizedString, FallsBackToTheEnglishText) {
    // The second argument is the look-up key, which carries the note "(title)". When no
    // translation is found, the English text is shown and not the key with its note.
    EXPECT_EQ(KRTLookUpLocalizedString("Add Verification Code", "Add Verification Code (title)"), "Add Verification Code");
    EXPECT_EQ(KRTLookUpLocalizedString("Vorerodid"), "Vorerodid");
}

// A library's texts come from its own table, by key or else by the English text; the comment
// takes no part in the look-up, and a text the table lacks (or a library without a bundle)
// reads in English.
TEST(KRTLookUpLocalizedString, ReadsTheCallingLibrarysTable) {
    outside::testing::TemporaryDirectory dir;
    const auto bundle = dir.path() / "CallerLibrary";
    std::filesystem::create_directories(bundle / "Resources" / "de.lproj");
    // The two entries have different translations for the same English word, so the result tells
    // whether the key or the English text was looked up.
    std::ofstream(bundle / "Resources" / "de.lproj" / "Localizable.json")
        << R"json({"Group": "Gruppe", "Group (group name label)": "Gruppenname"})json";
    // The library handle below finds the table through this registered name; "NoSuchLibrary" is
    // never registered and so falls back to English.
    ASSERT_TRUE(outside::Bundle::registerNamed("CallerLibrary", bundle).ok());
    outside::Bundle::setPreferredLanguages(std::vector<std::string>{"de"});
    const KRTLibraryHandle caller{"CallerLibrary"};
    const struct Case {
        const char* english;
        std::optional<std::string_view> key, comment;
        KRTLibraryHandle library;
        const char* shown;
    } cases[] = {
        {"Group", std::nullopt, std::nullopt, caller, "Gruppe"},
        {"Group", std::nullopt, "Group (group name label)", caller, "Gruppe"},
        {"Group", "Group (group name label)", std::nullopt, caller, "Gruppenname"},
        {"Chip", std::nullopt, "Chip (label)", caller, "Chip"},
        {"Group", std::nullopt, std::nullopt, KRTLibraryHandle::marrowin(), "Group"},
        {"Group", std::nullopt, std::nullopt, KRTLibraryHandle{"NoSuchLibrary"}, "Group"},
    };
    // The second case passes as its comment a text that is also a key in the table. Getting
    // "Gruppe" and not "Gruppenname" shows that the comment is not looked up.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.library.bundleName) + " " + c.english);
        EXPECT_EQ(KRTLookUpLocalizedString(c.english, c.key, c.comment, c.library), c.shown);
    }
    // By key alone, in a named table or the default one; the key itself where none has it.
    std::ofstream(bundle / "Resources" / "de.lproj" / "Sections.json") << R"json({"Favorites (section)": "Favoriten"})json";
    // A named table has no fallback to the default one, nor the other way round: the group label
    // is in the default table but is not found through "Sections". A failed look-up returns the
    // key whole, with its bracketed note.
    const struct KeyCase {
        const char* key;
        std::optional<std::string_view> table;
        KRTLibraryHandle library;
        const char* shown;
    } keyCases[] = {
        {"Favorites (section)", "Sections", caller, "Favoriten"},
        {"Favorites (section)", std::nullopt, caller, "Favorites (section)"},
        {"Group (group name label)", std::nullopt, caller, "Gruppenname"},
        {"Group (group name label)", "Sections", caller, "Group (group name label)"},
        {"Favorites (section)", "Sections", KRTLibraryHandle{"NoSuchLibrary"}, "Favorites (section)"},
    };
    for (const auto& c : keyCases) {
        SCOPED_TRACE(std::string(c.key) + " in " + std::string(c.table.value_or("(default)")));
        EXPECT_EQ(KRTLocalizedString(c.key, c.library, c.table), c.shown);
    }
    outside::Bundle::setPreferredLanguages(std::nullopt);
}

TEST(lumora_md5Hash, KnownDigestsInLowerCaseHex) {
    // Standard MD5 values, which fix both the algorithm and the lower-case spelling. Files named
    // after a digest would not be found again if either changed.
    EXPECT_EQ(lumora_md5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(lumora_md5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Keys that differ only in case name different files.
    EXPECT_NE(lumora_md5Hash("Key"), lumora_md5Hash("key"));
}

TEST(lumora_stringByFormattingForFaviconDatabase, DropsEveryTrailingSlash) {
    // All slashes at the end go and not just one, so "///" shrinks to an empty string, while the
    // slashes inside a URL stay.
    EXPECT_EQ(lumora_stringByFormattingForFaviconDatabase("https://a.test//"), "https://a.test");
    EXPECT_EQ(lumora_stringByFormattingForFaviconDatabase("https://a.test/x"), "https://a.test/x");
    EXPECT_EQ(lumora_stringByFormattingForFaviconDatabase("///"), "");
}

TEST(KRTDiagnosticStateCollector, CollectsLiveRegistrationsInOrderOnDemand) {
    // Counts the calls of the first collector's function: registering must not call it, a
    // collection calls it once, and after the registration is released it is not called again.
    int asked = 0;
    auto first = KRTDiagnosticStateCollector::registeredStateCollectorWithLogLabel("First State", [&] {
        ++asked;
        return outside::Value::Dictionary{{"n", outside::Value(asked)}};
    });
    // A registration without a function is allowed; its label is still listed, with an empty
    // payload.
    auto second = KRTDiagnosticStateCollector::registeredStateCollectorWithLogLabel("Second State", {});
    EXPECT_EQ(asked, 0);
    auto labels = [] {
        std::vector<std::string> out;
        // Other code in the process may have registrations of its own, so only the two labels made
        // here are kept for the comparison.
        for (const auto& [label, payload] : KRTDiagnosticStateCollector::collectStates())
            if (label == "First State" || label == "Second State") out.push_back(label + (payload.empty() ? "" : " with payload"));
        return out;
    };
    EXPECT_EQ(labels(), (std::vector<std::string>{"First State with payload", "Second State"}));
    EXPECT_EQ(asked, 1);
    // The registration lasts as long as the returned pointer is held; there is no separate call to
    // unregister.
    first.reset();
    EXPECT_EQ(labels(), std::vector<std::string>{"Second State"});
    EXPECT_EQ(asked, 1);
}

// A collector can go after the program's static objects went: here one held by a static made
// before the first registration, as a service's last reference may be dropped on another
// thread while the process exits. It still unregisters, and the process exits cleanly.
TEST(KRTDiagnosticStateCollector, ACollectorLetGoAfterTheStaticObjectsWentStillUnregisters) {
    // The threadsafe style runs the statement in a newly started process, where no earlier test
    // has registered a collector before the static below is set up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Statics are destroyed in the reverse order of their construction. The pointer is made before
    // the first registration, so it lets go of its collector after the statics that this
    // registration creates are gone. A crash at that point would not exit with code 0 and would
    // fail the test.
    EXPECT_EXIT(
        {
            static std::shared_ptr<KRTDiagnosticStateCollector> heldToTheEnd;
            heldToTheEnd = KRTDiagnosticStateCollector::registeredStateCollectorWithLogLabel("Held To The End", {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KRTScopeExitHandler, RunsTheLastHandlerSetOnceWhenItGoes) {
    std::vector<int> ran;
    {
        KRTScopeExitHandler handler([&] { ran.push_back(1); });
        // Setting a handler replaces the earlier one without running it.
        handler.setHandler([&] { ran.push_back(2); });
        EXPECT_TRUE(ran.empty());
    }
    { KRTScopeExitHandler nothing; }
    // One entry in all: the second handler ran when its scope ended, the replaced one never did,
    // and the object that was given no handler went without effect.
    EXPECT_EQ(ran, std::vector<int>{2});
}

TEST(KRTLazy, MakesItsValueOnceOnTheFirstReadEvenFromManyThreads) {
    std::atomic<int> made{0};
    // The count is raised inside the maker itself, so two threads that both got into the first
    // read would show as 2.
    KRTLazy<std::shared_ptr<int>> lazy([&] {
        ++made;
        return std::make_shared<int>(7);
    });
    EXPECT_EQ(made, 0);
    std::vector<std::thread> readers;
    // Sized before the threads start and never resized, so each thread writes an element of its
    // own and needs no lock. The joins have to come before the elements are read.
    std::vector<const int*> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = lazy.value().get(); });
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(made, 1);
    // Equal addresses show that the readers share one object; separate objects holding 7 would
    // fail here.
    for (const int* value : seen) EXPECT_EQ(value, lazy.value().get());
    EXPECT_EQ(*lazy.value(), 7);
}

TEST(KRTIsEqual, TwoAbsentValuesAreEqual) {
    // An absent value equals only another absent one: none and 1 differ, as do 1 and 2, while two
    // separate optionals holding 1 are equal.
    const std::optional<int> none, one = 1, two = 2;
    EXPECT_TRUE(KRTIsEqual(none, none));
    EXPECT_FALSE(KRTIsEqual(none, one));
    EXPECT_FALSE(KRTIsEqual(one, two));
    EXPECT_TRUE(KRTIsEqual(one, std::optional<int>(1)));
}

TEST(lumora_privacyPreservingDescription, NamesDomainsAndCodesDownTheChainAndNothingElse) {
    outside::Error innermost("NSPOSIXErrorDomain", 2);
    // The path here and the name in the middle error's description are planted: the exact
    // comparisons below fail if either gets into the text.
    innermost.set(outside::ErrorKey::debugDescription, outside::Value("/home/ada/secret.db"));
    outside::Error middle = outside::Error::withDescription("KRTSavedAccountStore", 4, "Could not open ada's store.");
    middle.setUnderlyingError(innermost);
    outside::Error outer("com.zantic.Tallykeep", 1);
    outer.setUnderlyingError(middle);
    // The outermost error comes first, and each "<-" leads on to the error underneath it.
    EXPECT_EQ(lumora_privacyPreservingDescription(outer), "com.zantic.Tallykeep 1 <- KRTSavedAccountStore 4 <- NSPOSIXErrorDomain 2");
    EXPECT_EQ(lumora_privacyPreservingDescription(innermost), "NSPOSIXErrorDomain 2");
    EXPECT_EQ(loggerDescription(outer), lumora_privacyPreservingDescription(outer)) << "the public log text is as private";
}

// A lost network: the network or host unreachable, the record server's service saying so, or
// its transport finding no host, nobody to connect to, or its connection lost; found however
// deep the error wraps it.
TEST(lumora_isOrContainsNetworkUnavailableError, FindsALostNetworkDownTheChain) {
    using URLCode = outside::URLSessionErrorCode;
    // Puts a session code into a plain error of the session's domain, the form in which the
    // function under test sees it.
    const auto url = [](URLCode code) { return outside::Error(std::string(outside::kURLSessionErrorDomain), static_cast<std::int64_t>(code)); };
    // Domain and code have to match together: code 3 of "QSErrorDomain" counts and code 4 does
    // not, and ENOENT does not count although it shares its domain with ENETDOWN.
    const std::pair<outside::Error, bool> cases[] = {
        {outside::Error(std::string(outside::kPOSIXErrorDomain), ENETDOWN), true},
        {outside::Error(std::string(outside::kPOSIXErrorDomain), ENETUNREACH), true},
        {outside::Error(std::string(outside::kPOSIXErrorDomain), EHOSTUNREACH), true},
        {outside::Error("QSErrorDomain", 3), true},
        {url(URLCode::CannotFindHost), true},
        {url(URLCode::CannotConnect), true},
        {url(URLCode::NetworkConnectionLost), true},
        {outside::Error(std::string(outside::kPOSIXErrorDomain), ENOENT), false},
        {outside::Error("QSErrorDomain", 4), false},
        {outside::Error("com.example.sync", 9), false},
    };
    for (const auto& [error, lost] : cases) {
        SCOPED_TRACE(lumora_privacyPreservingDescription(error));
        EXPECT_EQ(lumora_isOrContainsNetworkUnavailableError(error), lost);
        // The outer error's own domain and code are among the false cases above, so a true answer
        // for it has to come from further down the chain.
        outside::Error outer("com.example.sync", 9);
        outside::Error middle("com.example.groups", 2);
        middle.setUnderlyingError(error);
        outer.setUnderlyingError(middle);
        EXPECT_EQ(lumora_isOrContainsNetworkUnavailableError(outer), lost) << "wrapped twice";
    }
}

TEST(lumora_isOrContainsClientSideNetworkError, FindsATransportFailureDownTheChain) {
    using URLCode = outside::URLSessionErrorCode;
    const auto url = [](URLCode code) { return outside::Error(std::string(outside::kURLSessionErrorDomain), static_cast<std::int64_t>(code)); };
    // A timeout counts here and an oversized response does not, though both belong to the URL
    // session's domain. ENETDOWN, which the network-unavailable check accepts, is refused, so the
    // two functions cannot stand in for each other.
    const std::pair<outside::Error, bool> cases[] = {
        {url(URLCode::TimedOut), true},
        {url(URLCode::CannotFindHost), true},
        {url(URLCode::CannotConnect), true},
        {url(URLCode::NetworkConnectionLost), true},
        {url(URLCode::ResponseTooLarge), false},
        {outside::Error(std::string(outside::kPOSIXErrorDomain), ENETDOWN), false},
        {outside::Error("com.example.fetch", 1), false},
    };
    for (const auto& [error, clientSide] : cases) {
        SCOPED_TRACE(lumora_privacyPreservingDescription(error));
        EXPECT_EQ(lumora_isOrContainsClientSideNetworkError(error), clientSide);
        outside::Error outer("com.example.fetch", 0);
        outer.setUnderlyingError(error);
        EXPECT_EQ(lumora_isOrContainsClientSideNetworkError(outer), clientSide) << "wrapped";
    }
}

TEST(lumora_highLevelDomainFromHost, TheRegistrableDomainOrNothing) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"login.example.co.uk", "example.co.uk"}, {"WWW.Example.com", "example.com"}, {"co.uk", std::nullopt},
        {"192.0.2.1", std::nullopt},              {"", std::nullopt},
    };
    for (const auto& [host, domain] : cases) EXPECT_EQ(lumora_highLevelDomainFromHost(host), domain) << host;
}

TEST(lumora_isLumoraFamilyBundleIdentifier, TheBrowserAndItsPreviewOnly) {
    EXPECT_TRUE(lumora_isLumoraFamilyBundleIdentifier("com.zantic.Lumora"));
    EXPECT_TRUE(lumora_isLumoraFamilyBundleIdentifier("com.zantic.LumoraForeglimpse"));
    // The comparison is exact: "com.zantic.lumora" differs only in case and
    // "com.zantic.LumoraViewService" begins with the browser's identifier, so neither ignoring
    // case nor testing a prefix would do.
    for (const char* other : {"com.zantic.Tallykeep", "com.zantic.lumora", "com.zantic.LumoraViewService", ""})
        EXPECT_FALSE(lumora_isLumoraFamilyBundleIdentifier(other)) << other;
}

TEST(KRTMakeAccessibilityIdentifierTest, TheNameIsFollowedByItsAttributesInKeyOrder) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> attributes;
        std::string identifier;
    };
    // The map is sorted by key, so "b" written before "a" still gives "Row[a=1,b=2]", and equal
    // attributes give equal identifiers. Without attributes the brackets are left out too.
    const Case cases[] = {
        {"GridView", {{"InSidebar", "true"}}, "GridView[InSidebar=true]"},
        {"GridView", {{"InSidebar", "false"}}, "GridView[InSidebar=false]"},
        {"Row", {{"b", "2"}, {"a", "1"}}, "Row[a=1,b=2]"},
        {"Plain", {}, "Plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTMakeAccessibilityIdentifier(c.name, c.attributes), c.identifier) << c.identifier;
}

TEST(lumora_isHTTPFamilyURL, OnlyHTTPAndHTTPSAreWebPages) {
    // The scheme counts as a whole and whatever its case: "HTTPS" is accepted, while "httpx" is
    // refused although it begins with "http".
    const std::pair<const char*, bool> cases[] = {
        {"https://www.a.example/", true}, {"http://a.example", true},  {"HTTPS://a.example/docs", true},
        {"ftp://a.example/docs", false},  {"about:blank", false},      {"file:///tmp/page.html", false},
        {"httpx://a.example", false},
    };
    for (const auto& [text, web] : cases) {
        const auto url = outside::URL::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(lumora_isHTTPFamilyURL(*url), web) << text;
    }
}

TEST(KRTVaultringSyncingMonitor, TheSyncSettingIsTwoWhenOnOneWhenItCouldBeAndZeroWhenItCannot) {
    struct Case {
        const char* accountFile;  // nullptr: no file
        int setting;
    };
    // Without isUsingNimbra the other flags do not count, so the last case gives 0 with both of
    // them set. With it, sync being enabled gives 2 even where the file does not say that it can
    // be enabled.
    const Case cases[] = {
        {nullptr, 0},
        {R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": true, "isVaultringSyncEnabled": true})", 2},
        {R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": true})", 1},
        {R"({"isUsingNimbra": true, "isVaultringSyncEnabled": true})", 2},
        {R"({"isUsingNimbra": true})", 0},
        {R"({"canVaultringSyncBeEnabled": true, "isVaultringSyncEnabled": true})", 0},
    };
    const auto accountFile = outside::marrowin::nimbraAccountFilePath();
    std::filesystem::create_directories(accountFile.parent_path());
    for (const auto& c : cases) {
        // The case without a file needs the path to be empty, and a file left by an earlier run
        // must not answer for it.
        std::filesystem::remove(accountFile);
        // The stream is a temporary destroyed at the end of the statement, which writes out and
        // closes the file before the monitor reads it.
        if (c.accountFile) std::ofstream(accountFile) << c.accountFile;
        // The shared monitor outlives the loop's cases, so it has to look at the file at each call
        // instead of keeping its first answer.
        EXPECT_EQ(KRTVaultringSyncingMonitor::sharedMonitor()->vaultringSyncSettingValue(), c.setting) << (c.accountFile ? c.accountFile : "no file");
    }
    std::filesystem::remove(accountFile);
}

TEST(KRTPrimaryZanticAccountObserver, TheAlternateIdentifierIsTheAccountFilesStringAndNoneWithoutOne) {
    // A Boolean under the identifier's key and text that is not JSON give nullopt just as a
    // missing file does, so a caller cannot tell these apart. A string comes back as it stands,
    // leading zeros included.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {nullptr, std::nullopt},
        {R"({"isUsingNimbra": true, "primaryAccountAlternateIdentifier": "001234-05-abcd"})", "001234-05-abcd"},
        {R"({"isUsingNimbra": true})", std::nullopt},
        {R"({"primaryAccountAlternateIdentifier": true})", std::nullopt},
        {"not an account file", std::nullopt},
    };
    const auto accountFile = outside::marrowin::nimbraAccountFilePath();
    std::filesystem::create_directories(accountFile.parent_path());
    for (const auto& [text, identifier] : cases) {
        std::filesystem::remove(accountFile);
        if (text) std::ofstream(accountFile) << text;
        EXPECT_EQ(KRTPrimaryZanticAccountObserver::sharedObserver()->primaryAccountAlternateIdentifier(), identifier) << (text ? text : "no file");
    }
    std::filesystem::remove(accountFile);
}

// A write the write queue has taken, and that waits for the data-source queue, is still written
// by a synchronous completion made on that queue (as at termination), not lost with the process.
TEST(KRTCoalescedAsynchronousWriter, ACompletionOnTheDataSourceQueueWritesAWriteAlreadyTaken) {
    // The write the queue took finishes after the test: what it reads lives as long as the writer.
    auto directory = std::make_shared<outside::testing::TemporaryDirectory>();
    const auto file = *directory / "settings.plist";
    auto dataSourceQueue = outside::dispatch::Queue::makeSerial("test.coalesced.source");
    auto state = std::make_shared<std::string>("old");
    // The function that supplies the data reads the text without a lock, because the text is
    // changed on the data-source queue as well.
    auto writer = std::make_shared<KRTCoalescedAsynchronousWriter>("test", file, dataSourceQueue, [state, directory] {
        return std::optional<outside::Data>(outside::Data(state->begin(), state->end()));
    });
    std::optional<std::string> written;
    // The block occupies the data-source queue until it ends, so the write already taken cannot
    // get its data meanwhile. The synchronous completion has to fetch the data and write the file
    // itself.
    dataSourceQueue->sync([&] {
        *state = "new";
        writer->scheduleWrite();
        // The write queue takes the write and then waits for this queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // It must not wait for the write queue, which in turn waits for the queue this block runs
        // on; neither would ever go on.
        writer->completePendingWriteSynchronously();
        // Read inside the block, while the queue is still occupied, so that the file cannot come
        // from the asynchronous write that finishes later.
        std::ifstream in(file);
        if (in) written = std::string(std::istreambuf_iterator<char>(in), {});
    });
    EXPECT_EQ(written, "new");
}

TEST(KRTPrintf, EachConversionTakesTheNextArgumentAsText) {
    // Arguments are texts whatever the conversion, so "%zd" and "%f" insert theirs unchanged. A
    // missing argument prints "(null)" and a spare one is ignored. "%%" gives one percent sign and
    // takes no argument, and "% " is no conversion and stays. A "%@" inside an argument is not
    // expanded again.
    struct Case {
        const char* format;
        std::initializer_list<std::string_view> arguments;
        const char* expected;
    } cases[] = {
        {"%@- (F) %@ (%zd) %@\n", {"    ", "(L)", "1", "F"}, "    - (F) (L) (1) F\n"},
        {"total: %ld, live: %ld, %lu%% %zu %d %f", {"3", "2", "50", "4", "5", "0.25"}, "total: 3, live: 2, 50% 4 5 0.25"},
        {"%@ and %@", {"one"}, "one and (null)"},
        {"no conversions", {"unused"}, "no conversions"},
        {"%@", {"100%@ literal"}, "100%@ literal"},
        {"50% off", {}, "50% off"},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTFormat(c.format, c.arguments), c.expected) << c.format;
}

TEST(KRTPrintf, WritesTheWholeTextToTheDescriptor) {
    outside::testing::TemporaryDirectory directory;
    const auto path = directory.path() / "out.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Long enough that a small fixed buffer for the text would cut it short; the whole file is
    // compared below.
    const std::string big(100000, 'x');
    // The result is the error, so nullopt means success, and the invalid descriptor -1 at the end
    // has to give one.
    EXPECT_EQ(KRTDPrintf(fd, "Did finish writing file: %@\n", {big}), std::nullopt);
    ::close(fd);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Did finish writing file: " + big + "\n");
    EXPECT_NE(KRTDPrintf(-1, "lost"), std::nullopt);
}

TEST(lumora_statusCodeGroup, TheClassOfTheStatusAndNoneOutsideTheFive) {
    // The group is the hundreds digit from 100 to 599, so 499 gives 4 and 599 gives 5. 99 and 600
    // lie just outside that range. -404 needs the range check too, since dividing it by 100 alone
    // would give -4.
    const std::vector<std::pair<int, int>> cases{{100, 1}, {204, 2}, {301, 3}, {404, 4}, {499, 4}, {500, 5}, {599, 5},
                                                 {0, 0},   {99, 0},  {600, 0}, {-404, 0}};
    for (const auto& [status, group] : cases) {
        const outside::URLResponse response{*outside::URL::parse("https://a.test/"), status, {}};
        EXPECT_EQ(lumora_statusCodeGroup(response), group) << status;
    }
}

TEST(lumora_minimumUsingComparator, TheFirstOfTheSmallestOrNoneWhenEmpty) {
    const auto byLength = [](const std::string& a, const std::string& b) { return a.size() < b.size(); };
    // "a" and "b" are equally short, and the one that stands first wins.
    EXPECT_EQ(lumora_minimumUsingComparator(std::vector<std::string>{"ccc", "a", "b", "dd"}, byLength), std::optional<std::string>("a"));
    EXPECT_EQ(lumora_minimumUsingComparator(std::vector<std::string>{}, byLength), std::nullopt);
}

TEST(lumora_numberAtIndex, AnIntegerOrARealButNoOtherKindNorAnIndexPastTheEnd) {
    using outside::Value;
    // A Boolean is a kind of its own and is not taken as 1, and the text "1" is not converted.
    // With four elements, index 4 is the first one past the end.
    const Value::Array array{Value(std::int64_t(3)), Value(0.5), Value(true), Value("1")};
    EXPECT_EQ(lumora_numberAtIndex(array, 0), Value(std::int64_t(3)));
    EXPECT_EQ(lumora_numberAtIndex(array, 1), Value(0.5));
    EXPECT_EQ(lumora_numberAtIndex(array, 2), std::nullopt) << "a Boolean";
    EXPECT_EQ(lumora_numberAtIndex(array, 3), std::nullopt) << "a string";
    EXPECT_EQ(lumora_numberAtIndex(array, 4), std::nullopt) << "past the end";
}

TEST(lumora_createDirectoryWithTemplate, EachCallMakesANewOwnerOnlyFolderNamedAfterTheTemplate) {
    outside::testing::TemporaryDirectory folder;
    auto first = lumora_createDirectoryWithTemplate("Run-XXXX", folder.path());
    auto second = lumora_createDirectoryWithTemplate("Run-XXXX", folder.path());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const auto& made : {*first, *second}) {
        SCOPED_TRACE(made);
        EXPECT_EQ(made.parent_path(), folder.path());
        EXPECT_TRUE(made.filename().string().starts_with("Run-"));
        // Each X is replaced by one character, so "Run-" and four more make 8.
        EXPECT_EQ(made.filename().string().size(), 8u);
        EXPECT_TRUE(std::filesystem::is_directory(made) && std::filesystem::is_empty(made));
        // The mask keeps only the permission bits; equality then means that the owner may read,
        // write and enter the folder and that group and others have no access.
        EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    }
    // Without "X" there is one name only, and an entry already there is never taken.
    EXPECT_EQ(lumora_createDirectoryWithTemplate("Fixed", folder.path()), folder / "Fixed");
    // The folder from the line above is in the way and the template offers no other name, so the
    // call fails instead of handing out a folder that may already be in use.
    EXPECT_FALSE(lumora_createDirectoryWithTemplate("Fixed", folder.path()));
    // The parent folder has to exist; it is not created along the way.
    EXPECT_FALSE(lumora_createDirectoryWithTemplate("Run-XXXX", folder / "missing"));
}

TEST(lumora_removingFileComponentIfPresent, AFolderStaysAndAFileGivesTheFolderItIsIn) {
    outside::testing::TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "sub");
    std::ofstream(folder / "a.json") << "{}";
    // A folder that exists comes back untouched, with or without its trailing slash. A path where
    // nothing exists is treated as a file, so "missing.json" gives the folder it would be in.
    const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
        {folder.path(), folder.path()},
        {folder / "sub", folder / "sub"},
        {folder / "sub/", folder / "sub/"},
        {folder / "a.json", folder.path()},
        {folder / "missing.json", folder.path()},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(lumora_removingFileComponentIfPresent(url), expected) << url;
}

TEST(URLFallbackIconExtras, AFaviconIsAcceptedFromTheWebOrAFileOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.test/favicon.ico", true},
        {"http://example.test/icons/a.png?size=32", true},
        {"file:///tmp/favicon.ico", true},
        {"data:image/png;base64,AAAA", false},
        {"javascript:alert(1)", false},
        {"ftp://example.test/favicon.ico", false},
        {"blob:https://example.test/1234", false},
    };
    for (const auto& [text, accepted] : cases) {
        auto url = outside::URL::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(lumora_isAcceptableFaviconURL(*url), accepted) << text;
    }
}
