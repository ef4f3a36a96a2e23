/*
 * Writes a German string table into a temporary directory, loads that directory as a bundle and
 * shows texts through a localizer made from it, to check plain keys, plural forms and a key the
 * table lacks.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/BundleLocalizer.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/UI.h"

using namespace outside;
using namespace outside::ui;

TEST(BundleLocalizer, TextsByKeyComeFromTheBundlesTablesWithPluralForms) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "Resources/de.lproj");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the bundle reads it.
    std::ofstream(dir / "Resources/de.lproj/Localizable.json") << R"({
        "Cancel": "Abbrechen",
        "%lld Items": { "one": "%lld Eintrag", "other": "%lld Einträge" }
    })";
    auto bundle = Bundle::atPath(dir.path());
    ASSERT_TRUE(bundle.ok());
    // The preference is static state of Bundle. It is set after the assertion that can return
    // early and cleared before the expectations.
    Bundle::setPreferredLanguages(std::vector<std::string>{"de"});
    Inspector ui(VStack({Button("Cancel", [] {}),
                         Text(LocalizedStringKey("%lld Items").count(1)).accessibilityIdentifier("one"),
                         Text(LocalizedStringKey("%lld Items").count(3)).accessibilityIdentifier("many"),
                         Text("Not in the table").accessibilityIdentifier("missing")}),
                 EnvironmentValues().with(env::localizer, localizerFor(*bundle)));
    Bundle::setPreferredLanguages(std::nullopt);
    EXPECT_TRUE(ui.byText("Abbrechen").exists());
    EXPECT_EQ(ui.byId("one").text(), "1 Eintrag");
    EXPECT_EQ(ui.byId("many").text(), "3 Einträge");
    EXPECT_EQ(ui.byId("missing").text(), "Not in the table");
}
