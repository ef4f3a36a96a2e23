/*
 * Checks the helpers for referrer origins, language names and experimental feature defaults. The
 * pure functions run over tables of input and expected output. The rest depends on state: the
 * process-wide ICU locale, which is saved and put back, and a defaults store in a temporary
 * directory, whose recorded version decides whether feature keys are cleared.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <unicode/locid.h>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/WebViewHelpers/Interface/LocaleAndDefaultsPanemoorExtras.h"

using namespace outside;

namespace {

TEST(PanemoorExtras, OriginForReferrerKeepsAnExplicitPortAndEndsInASlash) {
    // User info, path, query and fragment go. Port 8443 stays, but 80 goes because it is the
    // default for http. An IPv6 host keeps its brackets.
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:pw@example.com/path?q#f", "https://example.com/"},
        {"https://example.com:8443/a", "https://example.com:8443/"},
        {"http://example.com:80/a", "http://example.com/"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
    };
    for (auto [url, origin] : cases) EXPECT_EQ(lumora_originForReferrer(*URL::parse(url)), origin) << url;
}

TEST(PanemoorExtras, BaseLanguagesAndDisplayNames) {
    // Chinese keeps its script, which the region decides: TW and HK give Hant, CN and no region
    // give Hans. An empty tag counts as no tag.
    const std::pair<std::optional<std::string>, std::optional<std::string>> bases[] = {
        {"en-GB", "en"}, {"pt_BR", "pt"}, {"zh-TW", "zh-Hant"}, {"zh-HK", "zh-Hant"}, {"zh-CN", "zh-Hans"}, {"zh", "zh-Hans"},
        {std::nullopt, std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [tag, base] : bases) EXPECT_EQ(lumora_baseLanguageFromLanguage(tag), base) << tag.value_or("(none)");

    struct Case {
        const char* identifier;
        const char* language;
        const char* name;
    };
    const Case names[] = {
        {"zh-Hant", "en", "Chinese (Traditional)"}, {"zh-TW", "en", "Chinese (Traditional)"},
        {"pt-BR", "en", "Portuguese"},              {"de", "fr", "Allemand"},
        {"fr", "fr", "Français"},
    };
    // The language is wrapped in a string because the function also takes a bool, and a bare
    // character pointer would convert to that first.
    for (const auto& c : names) EXPECT_EQ(lumora_displayNameForLocaleIdentifier(c.identifier, std::string(c.language)), c.name) << c.identifier;
    // With true in place of a language, the name comes in the locale's own language.
    EXPECT_EQ(lumora_displayNameForLocaleIdentifier("de", true), "Deutsch");

    UErrorCode status = U_ZERO_ERROR;
    // The default locale is shared by the whole process. The checks up to its restoration are
    // expectations, not assertions, so a failure cannot skip that step.
    icu::Locale saved = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en", "AU"), status);
    EXPECT_EQ(lumora_displayNameForLocaleIdentifier("ja"), "Japanese");
    EXPECT_TRUE(lumora_currentLocaleHasSameBaseLanguageAsLocaleIdentifier("en-US"));
    EXPECT_FALSE(lumora_currentLocaleHasSameBaseLanguageAsLocaleIdentifier("de"));
    icu::Locale::setDefault(saved, status);
}

TEST(PanemoorExtras, FeatureKeysAndTheResetAfterAnUpdate) {
    // Statuses 1 and 2 share the internal prefix, while 3 gets the experimental one.
    EXPECT_EQ(lumora_keyForPageloomFeature({"Foo", 1}), "PageloomInternalFoo");
    EXPECT_EQ(lumora_keyForPageloomFeature({"Foo", 2}), "PageloomInternalFoo");
    EXPECT_EQ(lumora_keyForPageloomFeature({"Foo", 3}), "PageloomExperimentalFoo");
    for (std::int64_t status : {0, 7}) EXPECT_FALSE(lumora_shouldObservePageloomFeature({"Foo", status}));
    EXPECT_TRUE(lumora_shouldObservePageloomFeature({"Foo", 3}));

    outside::testing::TemporaryDirectory directory;
    auto defaults = Defaults::makeUnshared("com.zantic.test.features", directory.path());
    ASSERT_TRUE(defaults.ok());
    auto& d = **defaults;
    d.setObject(Value("17.9"), "LumoraVersionForExperimentalFeatures");
    d.setBool(true, "PageloomExperimentalFoo");
    d.setBool(true, "PageloomExperimentalBar");
    d.setBool(true, "Unrelated");
    // 17.9 is older than 17.10: numbers, not text.
    EXPECT_TRUE(_lumora_resetPageloomExperimentalFeatures(d, "17.10", {{"Foo", 3}, {"Bar", 4}}));
    // The new version is recorded by the reset, which is why the second call below with "17.10"
    // returns false.
    EXPECT_EQ(d.stringForKey("LumoraVersionForExperimentalFeatures"), "17.10");
    EXPECT_FALSE(d.objectForKey("PageloomExperimentalFoo"));
    EXPECT_FALSE(d.objectForKey("PageloomExperimentalBar"));
    EXPECT_TRUE(d.boolForKey("Unrelated"));
    EXPECT_FALSE(_lumora_resetPageloomExperimentalFeatures(d, "17.10", {{"Foo", 3}})) << "the same version again";

    // The once-per-process form reads the version from the bundle it is given.
    outside::testing::TemporaryDirectory bundleDirectory;
    // The temporary stream closes at the end of the statement, so the bundle finds a complete
    // file.
    std::ofstream(bundleDirectory / "Info.json") << R"({"ShortVersion": "18.0"})";
    auto bundle = outside::Bundle::atPath(bundleDirectory.path());
    ASSERT_TRUE(bundle.ok());
    EXPECT_TRUE(lumora_resetPageloomExperimentalFeaturesIfNeeded(d, *bundle));
    EXPECT_EQ(d.stringForKey("LumoraVersionForExperimentalFeatures"), "18.0");
    // 1.0 is older than the bundle's 18.0, so a version comparison alone would reset again. The
    // false result, and the 1.0 left in place, show that the second call stops before comparing or
    // writing.
    d.setObject(Value("1.0"), "LumoraVersionForExperimentalFeatures");
    EXPECT_FALSE(lumora_resetPageloomExperimentalFeaturesIfNeeded(d, *bundle)) << "once per process";
    EXPECT_EQ(d.stringForKey("LumoraVersionForExperimentalFeatures"), "1.0");
}

}  // namespace
