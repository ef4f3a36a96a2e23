#include <gtest/gtest.h>

#include <filesystem>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"

using namespace outside;

namespace {

Value info(Value::Dictionary manifest, Value::Dictionary extra = {}) {
    extra[KRTWevApplicationManifestRootLevelKey] = Value(std::move(manifest));
    return Value(std::move(extra));
}

ApplicationManifestPtr fromJSON(const char* json, const char* document = "https://site.test/") {
    return ApplicationManifest::fromJSON(json, std::nullopt, *URL::parse(document));
}

TEST(WebAppManifest, DisplayModesResolveToMinimalUIUnlessStandaloneOrFullscreen) {
    struct Case {
        const char* display;  // none when null
        const char* startURL;
        std::int64_t mode;
        const char* stored;
    };
    const Case cases[] = {
        {"standalone", "https://site.test/", 2, "standalone"},
        {"FullScreen", "https://site.test/", 3, "fullscreen"},
        {"standalone", "https://www.mail.example.com/inbox", 1, "minimal-ui"},
        {"browser", "https://site.test/", 1, "minimal-ui"},
        {nullptr, "https://site.test/", 1, "minimal-ui"},
        {"minimal-ui", "https://site.test/", 1, "minimal-ui"},
    };
    for (const auto& c : cases) {
        Value::Dictionary object{{"start_url", Value(c.startURL)}};
        if (c.display) object["display"] = Value(c.display);
        auto manifest = lumora_manifestWithInfoDictionary(info(object));
        ASSERT_TRUE(manifest) << c.startURL;
        EXPECT_EQ(lumora_displayMode(*manifest), c.mode) << (c.display ? c.display : "none") << " " << c.startURL;
        EXPECT_EQ(*json::decode(manifest->rawJSON())->find("display")->asString(), c.stored);
    }
    EXPECT_EQ(KRTWevStringForManifestDisplayMode(0), std::nullopt);
    EXPECT_EQ(KRTWevStringForManifestDisplayMode(4), std::nullopt);
}

TEST(WebAppManifest, ASynthesizedStoredManifestLosesItsScope) {
    Value::Dictionary object{{"start_url", Value("https://site.test/app/start")}, {"scope", Value("https://site.test/app/")}};
    Value stored = info(object, {{KRTWevApplicationManifestLegacyIsSynthesizedRootLevelKey, Value(true)}, {KRTWevApplicationManifestIconKindRootLevelKey, Value("Touch")}});
    auto synthesized = lumora_manifestWithInfoDictionary(stored);
    ASSERT_TRUE(synthesized);
    EXPECT_TRUE(synthesized->isDefaultScope());
    EXPECT_EQ(lumora_scope(*synthesized)->absoluteString(), "https://site.test/");
    EXPECT_EQ(lumora_iconKind(*synthesized), "Touch");
    auto asStored = _manifestWithInfoDictionary(stored, false);
    EXPECT_EQ(lumora_scope(*asStored)->absoluteString(), "https://site.test/app/");
    EXPECT_FALSE(lumora_manifestWithInfoDictionary(Value(Value::Dictionary{})));
}

TEST(WebAppManifest, NamesSkipPlaceholdersAndAttachedValuesWin) {
    struct Case {
        const char* json;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {R"({"name": "React App", "short_name": "Chat"})", "Chat"},
        {R"({"name": "React App"})", std::nullopt},
        {R"({"name": "Notes", "short_name": ""})", "Notes"},
        {R"({"name": "webhp", "start_url": "https://www.example-search.test/"})", std::nullopt},
        {R"({"name": "webhp", "start_url": "https://other.test/"})", "webhp"},
    };
    for (const auto& c : cases) {
        auto manifest = fromJSON(c.json, "https://other.test/");
        if (std::string(c.json).find("example-search") != std::string::npos) manifest = fromJSON(c.json, "https://www.example-search.test/");
        ASSERT_TRUE(manifest) << c.json;
        EXPECT_EQ(lumora_name(*manifest), c.name) << c.json;
    }
    auto manifest = fromJSON(R"({"name": "Notes", "short_name": "N"})");
    lumora_setName(*manifest, "N");
    EXPECT_EQ(lumora_dictionaryRepresentation(*manifest).find("short_name")->asString() ? *lumora_dictionaryRepresentation(*manifest).find("short_name")->asString() : "", "N");
    lumora_setName(*manifest, "My Notes");
    EXPECT_EQ(lumora_name(*manifest), "My Notes");
    Value representation = lumora_dictionaryRepresentation(*manifest);
    EXPECT_EQ(*representation.find("short_name")->asString(), "My Notes");
    EXPECT_EQ(*representation.find("name")->asString(), "Notes");
    lumora_setStartURL(*manifest, *URL::parse("https://site.test/later"));
    EXPECT_EQ(*lumora_dictionaryRepresentation(*manifest).find("start_url")->asString(), "https://site.test/later");
}

TEST(WebAppManifest, DerivedScopeAndEnforcedPrefix) {
    auto manifest = fromJSON(R"({"start_url": "https://site.test/a/b/c?x=1"})");
    EXPECT_EQ(lumora_scope(*manifest)->absoluteString(), "https://site.test/");
    EXPECT_EQ(lumora_enforcedStartURLPrefix(*manifest), "https://site.test/");
    auto scoped = fromJSON(R"({"start_url": "/a/b", "scope": "/a"})");
    EXPECT_EQ(lumora_enforcedStartURLPrefix(*scoped), "https://site.test/a");
    auto made = lumora_manifestWithName("Site", *URL::parse("https://www.site.test/x/y"));
    ASSERT_TRUE(made);
    EXPECT_EQ(lumora_name(*made), "Site");
    EXPECT_EQ(lumora_startURL(*made).absoluteString(), "https://www.site.test/x/y");
    EXPECT_EQ(made->manifestURL(), std::nullopt);
    // The start URL goes to the engine as the characters it was made from; the engine's own
    // start URL is what it made of them.
    auto asTyped = lumora_manifestWithName("Site", *URL::parse("HTTPS://Www.Site.test:443/x"));
    ASSERT_TRUE(asTyped);
    EXPECT_NE(asTyped->rawJSON().find(R"("HTTPS://Www.Site.test:443/x")"), std::string::npos) << asTyped->rawJSON();
    EXPECT_EQ(*lumora_dictionaryRepresentation(*asTyped).find("start_url")->asString(), "https://www.site.test/x");
    EXPECT_EQ(lumora_scope(*asTyped)->absoluteString(), "https://www.site.test/");
}

TEST(WebAppManifest, StandaloneOpenerAndCategory) {
    struct Case {
        const char* document;
        bool standalone;
        bool respectsOpener;
    };
    const Case cases[] = {
        {"https://site.test/", true, true},
        {"http://site.test/", false, true},
        {"http://localhost:8080/", true, true},
        {"https://docs.example-docs.test/", true, false},
    };
    for (const auto& c : cases) {
        auto manifest = fromJSON(R"({"display": "standalone"})", c.document);
        EXPECT_EQ(lumora_isStandalone(*manifest), c.standalone) << c.document;
        EXPECT_EQ(lumora_respectsHasOpener(*manifest), c.respectsOpener) << c.document;
    }
    EXPECT_EQ(lumora_applicationCategoryType(*fromJSON(R"({"categories": ["unheard-of", "Games", "music"]})")), "Game");
    EXPECT_EQ(lumora_applicationCategoryType(*fromJSON(R"({"categories": ["unheard-of"]})")), std::nullopt);
}

class PersistedManifest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(bundle() / "Contents");
        lumora_setTemplateApplicationBundlePath(bundle());
    }
    void TearDown() override { lumora_setTemplateApplicationBundlePath(std::nullopt); }

    std::filesystem::path bundle() const { return dir_.path() / "Notes.app"; }
    std::filesystem::path plistPath() const { return bundle() / "Contents" / "Info.plist"; }
    void writeInfo(const Value& value) { ASSERT_TRUE(writeFileAtomically(plistPath(), *plist::encode(value, plist::Format::XML))); }
    Value readInfo() const { return *plist::decode(*readFile(plistPath(), 1 << 20)); }

    // A site manifest as the engine would hand it over after a visit.
    ApplicationManifestPtr fetched(const char* json, std::optional<std::string> iconKind) {
        auto manifest = ApplicationManifest::fromJSON(json, URL::parse("https://site.test/manifest.json"), URL::parse("https://site.test/"));
        lumora_setIconKind(*manifest, iconKind);
        return manifest;
    }

    outside::testing::TemporaryDirectory dir_;
};

TEST_F(PersistedManifest, OnlyAChangeOfContentOrIconKindIsWritten) {
    writeInfo(info({{"name", Value("Notes")}, {"short_name", Value("My Notes")}, {"start_url", Value("https://site.test/home")}},
                   {{KRTWevApplicationManifestIconKindRootLevelKey, Value("Touch")},
                    {KRTWevApplicationManifestLegacyIsSynthesizedRootLevelKey, Value(true)},
                    {"CFBundleName", Value("Notes")}}));

    // The same content and icon kind: nothing to write.
    auto same = fetched(R"({"name": "Notes", "short_name": "N", "start_url": "/"})", "Touch");
    EXPECT_FALSE(lumora_persistUpdatedManifestIfNeeded(same));
    EXPECT_TRUE(readInfo().find(KRTWevApplicationManifestLegacyIsSynthesizedRootLevelKey)) << "untouched";

    // Only the icon kind differs: written.
    EXPECT_TRUE(lumora_persistUpdatedManifestIfNeeded(fetched(R"({"name": "Notes", "start_url": "/"})", "Manifest")));
    Value written = readInfo();
    EXPECT_EQ(*written.find(KRTWevApplicationManifestIconKindRootLevelKey)->asString(), "Manifest");
    EXPECT_FALSE(written.find(KRTWevApplicationManifestLegacyIsSynthesizedRootLevelKey));
    EXPECT_EQ(*written.find("CFBundleName")->asString(), "Notes") << "other keys kept";
    EXPECT_EQ(*written.find(KRTWevApplicationManifestURLRootLevelKey)->asString(), "https://site.test/manifest.json");
    // The name and start URL chosen for the app survive a new manifest.
    const Value* stored = written.find(KRTWevApplicationManifestRootLevelKey);
    EXPECT_EQ(*stored->find("short_name")->asString(), "My Notes");
    EXPECT_EQ(*stored->find("start_url")->asString(), "https://site.test/home");
    EXPECT_EQ(lumora_iconKind(*lumora_webAppManifest()), "Manifest") << "the process's manifest is the new one";

    // New content: written, with its category.
    EXPECT_TRUE(lumora_persistUpdatedManifestIfNeeded(fetched(R"({"name": "Notes", "categories": ["productivity"], "theme_color": "#000"})", "Manifest")));
    written = readInfo();
    EXPECT_EQ(*written.find(KRTDesqBundleLSApplicationCategoryTypeKey)->asString(), "Office");
    EXPECT_EQ(*written.find(KRTWevApplicationManifestRootLevelKey)->find("theme_color")->asString(), "#000");
    EXPECT_FALSE(lumora_persistUpdatedManifestIfNeeded(fetched(R"({"name": "Notes", "categories": ["productivity"], "theme_color": "#000"})", "Manifest")));
}

TEST_F(PersistedManifest, FailuresWriteNothing) {
    EXPECT_FALSE(lumora_persistUpdatedManifestIfNeeded(nullptr));
    EXPECT_FALSE(lumora_persistUpdatedManifestIfNeeded(fetched("{}", "Touch"))) << "no information property list";
    ASSERT_TRUE(writeFileAtomically(plistPath(), Data{'n', 'o', 't'}));
    EXPECT_FALSE(lumora_persistUpdatedManifestIfNeeded(fetched("{}", "Touch"))) << "unreadable";

    writeInfo(info({{"name", Value("Notes")}}));
    ASSERT_TRUE(lumora_updateTemplateApplicationBundle());  // someone else is updating the bundle
    EXPECT_FALSE(lumora_persistUpdatedManifestIfNeeded(fetched(R"({"name": "Other"})", "Touch")));
    EXPECT_TRUE(lumora_finalizeTemplateApplicationBundle());
    EXPECT_EQ(readInfo(), info({{"name", Value("Notes")}}));
}

}  // namespace
