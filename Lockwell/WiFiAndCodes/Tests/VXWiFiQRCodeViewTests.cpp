#include <gtest/gtest.h>
#include <zbar.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/Tests/WiFiFixture.h"
#include "Lockwell/WiFiAndCodes/VXWiFiQRCodeView.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// What a scanner reads from the bitmap: the text of its one QR code.
std::optional<std::string> scanCode(const BitmapImage& bitmap) {
    using namespace zbar;  // the C interface, which the header puts in this namespace for C++
    std::vector<unsigned char> grey(std::size_t(bitmap.pixelWidth) * bitmap.pixelHeight);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = (*bitmap.rgba)[i * 4];
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);  // the bytes as encoded
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(bitmap.pixelWidth), unsigned(bitmap.pixelHeight));
    zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
    std::optional<std::string> text;
    if (zbar_scan_image(scanner, image) == 1) {
        const zbar_symbol_t* symbol = zbar_image_first_symbol(image);
        text = std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return text;
}

// The fields of a join text as a reader splits them: on unescaped ";", each key before its
// first ":", a backslash taking the next character as it is.
std::map<std::string, std::string> joinTextFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    if (text.rfind("WIFI:", 0) != 0) return fields;
    std::string key, value;
    bool inValue = false;
    for (std::size_t i = 5; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            (inValue ? value : key).push_back(text[++i]);
        } else if (c == ':' && !inValue) {
            inValue = true;
        } else if (c == ';') {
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
    const char* const names[] = {"back\\slash", "semi;colon", "co:lon", "com,ma", "quo\"te", "all \\:;,\" of them;", ";", "Caf\xc3\xa9 Ω"};
    for (const char* name : names) {
        const VXWiFiNetwork network = TestNetwork(name).withPassword(std::string("pw") + name).hidden();
        const auto text = network.qrCodeURI();
        ASSERT_TRUE(text) << name;
        const auto bitmap = VXWiFiQRCodeView::image(*text);
        ASSERT_TRUE(bitmap && bitmap->isValid()) << name;
        EXPECT_EQ(bitmap->pixelWidth, VXWiFiQRCodeView::side);
        const auto read = scanCode(*bitmap);
        ASSERT_EQ(read, text) << name;
        const auto fields = joinTextFields(*read);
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
    EXPECT_FALSE(ui.byText("hunter2").exists());
    EXPECT_EQ(code.help().find("hunter2"), std::string::npos);

    Inspector managed(VXWiFiQRCodeView{TestNetwork("Work").managed()});
    EXPECT_TRUE(managed.byText("Scan the QR Code to join “Work”").exists());
    EXPECT_FALSE(managed.byId("WiFiQRCodeImage").exists()) << "a network without a join text has no code";
}

}  // namespace
