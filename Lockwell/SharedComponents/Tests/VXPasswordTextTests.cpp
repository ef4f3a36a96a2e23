// A secret shown as read-only text: masking until hovered, and what a click copies.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXObfuscatedText.h"
#include "Lockwell/SharedComponents/VXPasswordText.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace password_text_tests {

// Both tests and view use the one general pasteboard of the process, so the fixture empties it
// before and after each test. Otherwise a password copied in one test could satisfy or break an
// expectation in the next.
class PasswordTextTest : public ::testing::Test {
protected:
    PasswordTextTest() { Pasteboard::general().clearContents(); }
    ~PasswordTextTest() override { Pasteboard::general().clearContents(); }

    // Copying defaults to on because only the click test needs to turn it off.
    static VXPasswordText text(std::string password, bool isObfuscated, bool copies = true) {
        return VXPasswordText{std::move(password), copies, "Copy Password", isObfuscated, Alignment::leading()};
    }

    outside::dispatch::TestScheduler scheduler;
};

TEST_F(PasswordTextTest, TheBulletsAreTheDefaultStrongPasswordLengthOfU2022) {
    const std::string& bullets = obfuscatedPasswordBullets();
    // The size is in bytes: U+2022 takes three in UTF-8, so a length of 20 would mean a string of
    // 60.
    EXPECT_EQ(bullets.size(), 3 * static_cast<std::size_t>(KRTPasswordGenerationManager::defaultStrongPasswordLength()));
    EXPECT_EQ(bullets.substr(0, 3), "\u2022");
    // Addresses are compared, not contents, so an equal string built anew on each call would fail.
    EXPECT_EQ(&bullets, &obfuscatedPasswordBullets()) << "made once for the process";
}

TEST_F(PasswordTextTest, AMaskedValueShowsOneLineOfBulletsUntilThePointerRestsOnIt) {
    // 39 characters and none at all must give the same bullets, so the mask reveals neither the
    // length nor that the value is empty.
    for (const std::string& password : {std::string("correct-horse-battery-staple-0123456789"), std::string()}) {
        Inspector ui(text(password, true));
        NodeRef value = ui.byId("PasswordTextValue");
        EXPECT_EQ(value.text(), obfuscatedPasswordBullets()) << "masked, whatever the length: \"" << password << "\"";
        EXPECT_EQ(value.byKind(Kind::text).lineLimit(), 1);
        // The hover changes what is shown only once the inspector updates, and the nodes are then
        // looked up again instead of being read through the earlier reference.
        ASSERT_TRUE(ui.byId("PasswordText").hover(true));
        ui.update();
        EXPECT_EQ(ui.byId("PasswordTextValue").text(), password);
        EXPECT_EQ(ui.byId("PasswordTextValue").byKind(Kind::text).lineLimit(), INT_MAX) << "shown, a long value wraps";
        ASSERT_TRUE(ui.byId("PasswordText").hover(false));
        ui.update();
        EXPECT_EQ(ui.byId("PasswordTextValue").text(), obfuscatedPasswordBullets());
    }
}

TEST_F(PasswordTextTest, AnUnmaskedValueIsAlwaysShownInMonospacedTextAndTheBulletsOnlySizeIt) {
    Inspector ui(text("R3covery-K3y", false));
    NodeRef value = ui.byId("PasswordTextValue");
    EXPECT_EQ(value.text(), "R3covery-K3y");
    ASSERT_TRUE(ui.byId("PasswordText").hover(true));
    ui.update();
    EXPECT_EQ(ui.byId("PasswordTextValue").text(), "R3covery-K3y");
    // The search by text also finds hidden nodes, so being in the layout and being hidden are two
    // separate checks.
    NodeRef sizing = ui.byText(obfuscatedPasswordBullets());
    ASSERT_TRUE(sizing.exists()) << "the masked form stays in the layout";
    EXPECT_TRUE(sizing.isHidden());
    const auto font = ui.byId("PasswordTextValue")->font();
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->monospaced);
}

// The line limit each layer sets around its text, below the stack: the nearest one above the
// text's own (the masked text keeps its single line).
std::optional<std::int64_t> layerLineLimit(const NodeRef& layer) {
    // The walk starts at the text's parent to skip the text's own limit and ends after the layer
    // itself, so a limit on the stack or above it is never taken for the layer's. A layer with no
    // text or no limit gives nullopt, which fails the comparison with INT_MAX.
    NodeRef text = layer.byKind(Kind::text);
    if (!text) return std::nullopt;
    const Node* n = text.node().parent;
    for (; n && n != layer.node().parent; n = n->parent)
        if (auto limit = n->lineLimit()) return limit;
    return std::nullopt;
}

// Both layers lift the line limit around them to the largest one, the hidden sizing layer too,
// so a limit set around the view applies to neither.
TEST_F(PasswordTextTest, BothLayersTakeTheLargestLineLimit) {
    for (const bool isObfuscated : {true, false}) {
        Inspector ui(Element(text("correct-horse-battery-staple", isObfuscated)).lineLimit(2));
        const auto layers = ui.byId("PasswordText").children();
        ASSERT_EQ(layers.size(), 2u);
        for (const NodeRef& layer : layers) EXPECT_EQ(layerLineLimit(layer), INT_MAX) << isObfuscated << " hidden " << layer.isHidden();
    }
}

TEST_F(PasswordTextTest, AClickCopiesTheRealValueEvenWhileMaskedAndOnlyWhenCopyingIsOn) {
    for (const bool copies : {true, false}) {
        // Without this the copy from the first pass would still be there when the second expects
        // an empty pasteboard.
        Pasteboard::general().clearContents();
        Inspector ui(text("Sw0rdfish-42", true, copies));
        ui.byId("PasswordTextValue").tap();
        EXPECT_EQ(Pasteboard::general().string(), copies ? std::optional<std::string>("Sw0rdfish-42") : std::nullopt) << copies;
        // Guarded by `copies` because with copying off there is no first item to index.
        if (copies) EXPECT_TRUE(Pasteboard::general().items()[0].isSensitive);
    }
}

}  // namespace password_text_tests
