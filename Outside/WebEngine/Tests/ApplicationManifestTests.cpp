/*
 * Parses manifests from JSON text and compares the result with literal expectations. A call passes
 * the text, the manifest's own URL and the URL of the document; both URLs may be missing. The
 * first test walks a table of start URLs and scopes, and the second takes one manifest of mixed
 * good and bad members, then inputs that give no manifest.
 */
#include <gtest/gtest.h>

#include "Outside/WebEngine/ApplicationManifest.h"

using namespace outside;
using namespace outside::webengine;

namespace {

// The text must parse, since the result is dereferenced without a check.
URL url(const char* text) { return *URL::parse(text); }

TEST(ApplicationManifest, StartURLAndScopeAreResolvedAndKeptOnTheDocumentsOrigin) {
    struct Case {
        const char* name;
        const char* json;
        const char* startURL;
        const char* scope;
        bool defaultScope;
    };
    // The default scope is the folder of the start URL: app/index.html?x=1 resolves against
    // /m/manifest.json to /m/app/index.html?x=1, whose folder is /m/app/. A declared scope counts
    // only when it is on the document's origin and contains the start URL; otherwise the default
    // comes back and the flag says so.
    const Case cases[] = {
        {"relative to the manifest", R"({"start_url": "app/index.html?x=1"})", "https://site.test/m/app/index.html?x=1", "https://site.test/m/app/", true},
        {"another origin falls back to the document", R"({"start_url": "https://elsewhere.test/"})", "https://site.test/page", "https://site.test/", true},
        {"no start URL", R"({"name": "A"})", "https://site.test/page", "https://site.test/", true},
        {"a declared scope", R"({"start_url": "/a/b", "scope": "/a/"})", "https://site.test/a/b", "https://site.test/a/", false},
        {"a scope the start URL is outside of", R"({"start_url": "/a/b", "scope": "/c/"})", "https://site.test/a/b", "https://site.test/a/", true},
        {"a scope on another origin", R"({"start_url": "/a/b", "scope": "https://elsewhere.test/"})", "https://site.test/a/b", "https://site.test/a/", true},
    };
    for (const auto& c : cases) {
        auto manifest = ApplicationManifest::fromJSON(c.json, url("https://site.test/m/manifest.json"), url("https://site.test/page"));
        // A refused start URL or scope costs only that member, so a manifest is expected in every
        // case.
        ASSERT_TRUE(manifest) << c.name;
        EXPECT_EQ(manifest->startURL().absoluteString(), c.startURL) << c.name;
        EXPECT_EQ(manifest->scope().absoluteString(), c.scope) << c.name;
        EXPECT_EQ(manifest->isDefaultScope(), c.defaultScope) << c.name;
    }
}

TEST(ApplicationManifest, MembersAndRefusals) {
    auto manifest = ApplicationManifest::fromJSON(R"({"name": "Notes", "short_name": "N", "display": "Standalone", "theme_color": "#fff",
        "categories": ["Productivity", 3], "icons": [{"src": "i.png", "sizes": "48x48 96x96", "purpose": "maskable any"},
        {"src": "j.png"}, {"src": "k.png", "purpose": "unheard-of"}, {"sizes": "1x1"}]})",
                                                  std::nullopt, url("https://site.test/"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->name(), "Notes");
    EXPECT_EQ(manifest->shortName(), "N");
    EXPECT_EQ(manifest->displayMode(), ApplicationManifestDisplayMode::standalone);
    EXPECT_EQ(manifest->themeColor(), "#fff");
    // The text is lowercased and the number 3 is dropped without failing the manifest.
    EXPECT_EQ(manifest->categories(), std::vector<std::string>{"productivity"});
    // Of four icons two stay: k.png names only an unknown purpose and the last has no src.
    ASSERT_EQ(manifest->icons().size(), 2u);
    EXPECT_EQ(manifest->icons()[0].src.absoluteString(), "https://site.test/i.png");
    EXPECT_EQ(manifest->icons()[0].sizes, (std::vector<std::string>{"48x48", "96x96"}));
    EXPECT_EQ(manifest->icons()[0].purposes, (std::vector<std::int64_t>{4, 1}));
    // A missing purpose stays an empty list, unlike an unknown one, which loses the icon.
    EXPECT_TRUE(manifest->icons()[1].purposes.empty());

    EXPECT_FALSE(ApplicationManifest::fromJSON("[1]", std::nullopt, url("https://site.test/")));
    EXPECT_FALSE(ApplicationManifest::fromJSON("{", std::nullopt, url("https://site.test/")));
    EXPECT_FALSE(ApplicationManifest::fromJSON("{}", std::nullopt, std::nullopt)) << "nowhere to start";
    // Leading spaces are legal JSON, so the length, 2,097,154 bytes, is what gets this refused.
    EXPECT_FALSE(ApplicationManifest::fromJSON(std::string(2 << 20, ' ') + "{}", std::nullopt, url("https://site.test/")));
}

}  // namespace
