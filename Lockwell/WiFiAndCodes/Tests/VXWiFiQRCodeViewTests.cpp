/*
 * Follows a network's join code from its text to the pixels a scanner sees, and checks the sheet
 * that shows it. The first test draws the join text as a bitmap, has a barcode detector read the
 * enlarged pixels, and splits the text that comes back into fields to compare with the name and
 * password that went in. The other two inspect the built view: what it shows with and without a
 * join text, and that its button runs the dismiss action found in the environment.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/Tests/WiFiFixture.h"
#include "Lockwell/WiFiAndCodes/VXWiFiQRCodeView.h"
#include "Outside/Imaging/BarcodeDetector.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// What a scanner reads from the bitmap drawn as the sheet draws it (each pixel enlarged to a
// square, no interpolation): the text of its one QR code.
std::optional<std::string> scanCode(const BitmapImage& bitmap) {
    // Each bitmap pixel becomes a square of 8 by 8, so a bitmap 41 pixels wide is scanned at 328.
    const int scale = 8;
    outside::imaging::Bitmap pixels;
    pixels.width = bitmap.pixelWidth * scale;
    pixels.height = bitmap.pixelHeight * scale;
    pixels.rgba.resize(std::size_t(pixels.width) * pixels.height * 4);
    // Integer division picks the source pixel: columns 16 to 23 of the large picture all copy
    // column 2 of the bitmap, which keeps the edges between modules sharp.
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            for (int c = 0; c < 4; ++c)
                pixels.rgba[(std::size_t(y) * pixels.width + x) * 4 + c] =
                    (*bitmap.rgba)[(std::size_t(y / scale) * bitmap.pixelWidth + x / scale) * 4 + c];
    const auto messages = outside::imaging::detectQRCodeMessages(pixels);
    // No code and several codes both give nullopt, so the caller's comparison fails instead of
    // matching one code among many.
    if (messages.size() != 1) return std::nullopt;
    return messages.front();
}

// The fields of a join text as a reader splits them: on unescaped ";", each key before its
// first ":", a backslash taking the next character as it is.
std::map<std::string, std::string> joinTextFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    if (text.rfind("WIFI:", 0) != 0) return fields;
    std::string key, value;
    bool inValue = false;
    // Starts at 5, the length of the prefix checked above.
    for (std::size_t i = 5; i < text.size(); ++i) {
        const char c = text[i];
        // The escape is tested before the separators, so "S:semi\;colon;" gives S the value
        // "semi;colon". A backslash that ends the text has nothing to escape and is kept as an
        // ordinary character.
        if (c == '\\' && i + 1 < text.size()) {
            (inValue ? value : key).push_back(text[++i]);
        } else if (c == ':' && !inValue) {
            inValue = true;
        } else if (c == ';') {
            // The second ";" of a closing ";;" finds an empty key and adds nothing. A repeated key
            // keeps its last value, and a field with no ";" after it is dropped.
            if (!key.empty()) fields[key] = value;
            key.clear();
            value.clear();
            inValue = false;
        } else {
            (inValue ? value : key).push_back(c);
        }
    }
    return fields;
}

TEST(WiFiQRCodeTest, AScannerReadsBackEveryNameAndPasswordWithTheFormatsReservedCharacters) {
    // Reserved characters one at a time, then together, then a name that is nothing but a
    // separator and one outside ASCII. The password is built from the name, so it carries the same
    // characters.
    const char* const names[] = {"back\\slash", "semi;colon", "co:lon", "com,ma", "quo\"te", "all \\:;,\" of them;", ";", "Caf\xc3\xa9 Ω"};
    for (const char* name : names) {
        const VXWiFiNetwork network = TestNetwork(name).withPassword(std::string("pw") + name).hidden();
        const auto text = network.qrCodeURI();
        ASSERT_TRUE(text) << name;
        const auto bitmap = VXWiFiQRCodeView::image(*text);
        ASSERT_TRUE(bitmap && bitmap->isValid()) << name;
        // One pixel a module: a version's 17 + 4 n modules and the quiet zone of 4 on each side.
        EXPECT_EQ(bitmap->pixelWidth, bitmap->pixelHeight);
        // A width of 41 passes, as 41 - 8 - 17 = 16. The same code drawn at two pixels a module
        // would be 82 wide and leave 57, which is not a multiple of 4.
        EXPECT_EQ((bitmap->pixelWidth - 8 - 17) % 4, 0) << bitmap->pixelWidth;
        EXPECT_LT(bitmap->pixelWidth, VXWiFiQRCodeView::side) << "the view enlarges the code, the bitmap is not scaled";
        const auto read = scanCode(*bitmap);
        ASSERT_EQ(read, text) << name;
        const auto fields = joinTextFields(*read);
        // at() throws when a field is missing, which also fails the test.
        EXPECT_EQ(fields.at("S"), name);
        EXPECT_EQ(fields.at("P"), std::string("pw") + name);
        EXPECT_EQ(fields.at("T"), "WPA");
        EXPECT_EQ(fields.at("H"), "true");
    }
}

TEST(WiFiQRCodeTest, TheSheetShowsTheCodeUnderItsTitleAndNeverThePassword) {
    Inspector ui(VXWiFiQRCodeView{TestNetwork("Home").withPassword("hunter2")});
    EXPECT_TRUE(ui.byText("Scan the QR Code to join “Home”").exists());
    const auto code = ui.byId("WiFiQRCodeImage");
    ASSERT_TRUE(code.exists());
    EXPECT_EQ(code.accessibilityLabel(), "QR Code for Home");
    EXPECT_EQ(code.style("resizable"), AnyTag(true)) << "the view enlarges the code to its frame";
    EXPECT_EQ(code.style("interpolation"), AnyTag(std::string("none")));
    EXPECT_FALSE(ui.byText("hunter2").exists());
    EXPECT_EQ(code.help().find("hunter2"), std::string::npos);

    Inspector managed(VXWiFiQRCodeView{TestNetwork("Work").managed()});
    EXPECT_TRUE(managed.byText("Scan the QR Code to join “Work”").exists());
    EXPECT_FALSE(managed.byId("WiFiQRCodeImage").exists()) << "a network without a join text has no code";
}

TEST(WiFiQRCodeTest, DoneClosesWhicheverPresentationShowsTheSheet) {
    int dismissals = 0;
    // The view takes its dismiss action from the environment, so a counter can stand in for the
    // presentation and no real sheet is needed.
    Inspector ui(Element(VXWiFiQRCodeView{TestNetwork("Home").withPassword("hunter2")}),
                 EnvironmentValues().with(env::dismiss, DismissAction{[&] { ++dismissals; }}));
    const auto done = ui.byId("DoneButton").byKind(Kind::button);
    ASSERT_TRUE(done.exists()) << ui.dump();
    EXPECT_EQ(done.text(), "Done");
    EXPECT_EQ(done->control()->role, ButtonRole::close);
    ASSERT_TRUE(done.press());
    EXPECT_EQ(dismissals, 1);
}

}  // namespace
