// The extension URL translator: an extension URL names a file under the folder its extension
// was registered with, never one outside it, and nothing once the extension is removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/TranslatedFileURL/ExtensionURLTranslator.h"

namespace {

using Velloway::ExtensionURLTranslator;

// The parse result is dereferenced without a check, so the text passed in has to be a URL that
// parses.
outside::URL url(std::string_view text) { return *outside::URL::parse(text); }

// Keeps what it is told in the order of the calls, so a test can count how many translations
// reached the verifier as well as read them.
struct RecordingVerifier final : Velloway::ExtensionResourceVerifier {
    void verifyExtensionResourceAtExtensionURL(const outside::URL& extensionURL, const outside::URL& fileURL) override {
        checked.emplace_back(extensionURL.absoluteString(), fileURL.absoluteString());
    }
    // The extension URL comes first in a pair, the file URL second, both as absolute strings.
    std::vector<std::pair<std::string, std::string>> checked;
};

TEST(ExtensionURLTranslator, MapsPathsBeneathTheResourceFolderOnly) {
    ExtensionURLTranslator translator;
    // The folder need not exist on the machine: the containment check resolves paths with
    // weakly_canonical, which accepts a part that is missing.
    translator.addExtension(url("lumora-web-extension://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/"), url("file:///opt/ext/res/"), "Sample");
    struct Case {
        const char* extensionURL;
        std::optional<std::string> file;
    };
    // The second row spells the host in lower case and still matches, because the look-up key is
    // the lowercased scheme and host. The last two rows differ from the registered key in host and
    // in scheme, so they end at the look-up, before their paths matter.
    const Case cases[] = {
        {"lumora-web-extension://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/popup.html", "file:///opt/ext/res/popup.html"},
        {"lumora-web-extension://8e0c3b4c-1111-4e4e-9a9a-0123456789ab/images/icon.png", "file:///opt/ext/res/images/icon.png"},
        {"lumora-web-extension://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/./a//b.js", "file:///opt/ext/res/a/b.js"},
        // Dot segments the URL itself holds end at its root, which is the folder.
        {"lumora-web-extension://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/a/%2e%2e/%2e%2e/secret", "file:///opt/ext/res/secret"},
        // Ones hidden behind escaped slashes are refused.
        {"lumora-web-extension://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/a/..%2F..%2Fsecret", std::nullopt},
        {"lumora-web-extension://00000000-1111-4E4E-9A9A-0123456789AB/popup.html", std::nullopt},
        {"other-scheme://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/popup.html", std::nullopt},
    };
    for (const auto& c : cases) {
        auto file = translator.fileURLForExtensionURL(url(c.extensionURL));
        // Presence is compared first and fatally, since reading `*c.file` on the next line is
        // valid only when both sides agree.
        ASSERT_EQ(file.has_value(), c.file.has_value()) << c.extensionURL;
        if (file) EXPECT_EQ(file->absoluteString(), *c.file) << c.extensionURL;
    }
}

// A link in the folder names a file only when what it points at is in the folder too.
TEST(ExtensionURLTranslator, LinksLeadingOutOfTheFolderNameNoFile) {
    // A real folder tree is needed here, as links are followed on the file system.
    outside::testing::TemporaryDirectory dir;
    const auto resources = dir / "res";
    std::filesystem::create_directories(resources / "inner");
    std::filesystem::create_directories(dir / "outside");
    std::ofstream(resources / "inner" / "page.html") << "in";
    // The target exists, so a refusal of the link to it cannot come from a missing file.
    std::ofstream(dir / "outside" / "secret") << "out";
    std::filesystem::create_symlink(dir / "outside" / "secret", resources / "secret-link");
    std::filesystem::create_directory_symlink(dir / "outside", resources / "outside-link");
    std::filesystem::create_symlink(resources / "inner" / "page.html", resources / "page-link");
    ExtensionURLTranslator translator;
    translator.addExtension(url("lumora-web-extension://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/"), *outside::URL::fileURL(resources), "Sample");
    struct Case {
        const char* path;
        bool named;
    };
    // "outside-link/absent" is refused although no such file exists: weakly_canonical follows the
    // part that exists, the link, and appends the rest, which gives <dir>/outside/absent, and that
    // is not beneath <dir>/res.
    const Case cases[] = {
        {"inner/page.html", true}, {"page-link", true}, {"secret-link", false}, {"outside-link/secret", false}, {"outside-link/absent", false},
    };
    for (const auto& c : cases) {
        auto file = translator.fileURLForExtensionURL(url(std::string("lumora-web-extension://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/") + c.path));
        EXPECT_EQ(file.has_value(), c.named) << c.path;
    }
}

TEST(ExtensionURLTranslator, RemovedExtensionNamesNoFileAndVerifierHearsEachTranslation) {
    ExtensionURLTranslator translator;
    // The test holds the owning reference. The translator keeps a weak one, so a verifier that had
    // already been destroyed would not be told.
    auto verifier = std::make_shared<RecordingVerifier>();
    const auto base = url("lumora-web-extension://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/");
    translator.addExtension(base, url("file:///opt/ext/res/"), "Sample", verifier);
    EXPECT_EQ(translator.displayNameForExtension(base), "Sample");
    ASSERT_TRUE(translator.fileURLForExtensionURL(url("lumora-web-extension://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/bg.js")));
    ASSERT_EQ(verifier->checked.size(), 1u);
    EXPECT_EQ(verifier->checked[0].second, "file:///opt/ext/res/bg.js");
    translator.removeExtension(base);
    EXPECT_FALSE(translator.hasExtension(base));
    EXPECT_FALSE(translator.fileURLForExtensionURL(url("lumora-web-extension://8E0C3B4C-1111-4E4E-9A9A-0123456789AB/bg.js")));
    // Still one: after the removal the look-up finds no registration and returns before it reaches
    // the verifier.
    EXPECT_EQ(verifier->checked.size(), 1u);
}

}  // namespace
