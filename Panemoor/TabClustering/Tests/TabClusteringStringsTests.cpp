/*
 * Checks that tab clustering text comes from the "Panemoor" bundle's string table in the preferred
 * language, and that numbers are written the way a given locale writes them. The first test reads
 * strings in English, then switches bundle and language through a fixture and reads them again,
 * both directly and through views. Bundle registration and language outlive a single test, so the
 * fixture's destructor puts them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Outside/Base/Bundle.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/TabClustering/KRTClusterManagerInspectorSettings.h"
#include "Panemoor/TabClustering/KRTClusterOnboardingTip.h"
#include "Panemoor/TabClustering/KRTRelatedTabOverviewHeader.h"
#include "Panemoor/TabClustering/TabClusteringStrings.h"

namespace {

using namespace outside::ui;

// Points the "Panemoor" bundle at one with a German table while it lives, in German.
class GermanPanemoorBundle {
public:
    // The path is read before the constructor re-registers the name, so the destructor still has
    // the earlier bundle to return to.
    GermanPanemoorBundle() : original_(outside::Bundle::named("Panemoor")->bundlePath()) {
        std::filesystem::create_directories(dir_ / "Resources" / "de.lproj");
        // The stream is a temporary that closes at the semicolon, so the table is complete on disk
        // before the bundle is registered.
        std::ofstream(dir_ / "Resources" / "de.lproj" / "Localizable.json", std::ofstream::binary)
            << R"({"Organize": "Ordnen", "Related Tabs clustering onboarding tip title": "Verwandte Tabs"})";
        EXPECT_TRUE(outside::Bundle::registerNamed("Panemoor", dir_.path()).ok());
        outside::Bundle::setPreferredLanguages(std::vector<std::string>{"de"});
    }
    ~GermanPanemoorBundle() {
        outside::Bundle::setPreferredLanguages(std::nullopt);
        EXPECT_TRUE(outside::Bundle::registerNamed("Panemoor", original_).ok());
    }

private:
    std::filesystem::path original_;
    outside::testing::TemporaryDirectory dir_;
};

TEST(TabClusteringStrings, TheViewsReadPanemoorsOwnStringTable) {
    // A look-up made before the bundle name points elsewhere does not keep the old table.
    EXPECT_EQ(KRTLookUpLocalizedString("Organize", std::nullopt, std::nullopt, panemoor::tab_clustering::kTabClusteringStrings), "Organize");
    Inspector before(KRTRelatedTabOverviewHeader([] {}, ""));
    GermanPanemoorBundle german;
    EXPECT_EQ(KRTLookUpLocalizedString("Organize", std::nullopt, std::nullopt, panemoor::tab_clustering::kTabClusteringStrings), "Ordnen");
    Inspector ui(KRTRelatedTabOverviewHeader([] {}, "Organize"));
    EXPECT_TRUE(ui.byText("Ordnen").exists()) << "the button's title is translated";
    // The topic is also a key of the table: passed through the look-up, it would come out as
    // "Ordnen".
    EXPECT_EQ(ui.root().byKind(Kind::vstack).children()[1].text(), "Organize") << "the topic stays verbatim";
    EXPECT_TRUE(ui.byText("Related Tabs").exists()) << "untranslated: the English text";
    EXPECT_EQ(KRTClusterOnboardingTip().title(), "Verwandte Tabs") << "looked up by its own key";
}

TEST(TabClusteringStrings, NumbersFollowTheLocale) {
    struct Case {
        double value;
        int digits;
        const char* locale;
        const char* text;
    };
    // Grouping starts at a thousand, so 500 has no separator, and 1.305 is expected as 1,30, not
    // 1,31.
    for (const Case& c : {Case{1234, 0, "en_US", "1,234"}, Case{1234, 0, "de_DE", "1.234"}, Case{500, 0, "de_DE", "500"},
                          Case{0.1, 2, "en_US", "0.10"}, Case{10, 2, "de_DE", "10,00"}, Case{1.305, 2, "fr_FR", "1,30"}}) {
        EXPECT_EQ(panemoor::tab_clustering::formattedNumber(c.value, c.digits, c.locale), c.text) << c.value << " in " << c.locale;
    }
    auto settings = panemoor::tab_clustering::Settings::make({});
    settings->maximumDistance.set(2.5);
    EXPECT_EQ(settings->valueLabel("de_DE"), "2,50");
}

}  // namespace
