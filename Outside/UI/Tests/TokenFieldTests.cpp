#include "Outside/UI/TokenField.h"

#include <gtest/gtest.h>

namespace {

using namespace outside::ui;

// A represented object that is not text: a contact of the test.
struct Person {
    std::string name;
};

// Tells what the field asks and answers commands it is told to take.
class RecordingDelegate final : public TokenFieldDelegate {
public:
    std::optional<std::string> displayStringForRepresentedObject(TokenField&, const std::any& object) override {
        if (const auto* person = std::any_cast<Person>(&object)) return person->name;
        return std::nullopt;
    }
    TokenStyle styleForRepresentedObject(TokenField&, const std::any& object) override {
        return std::any_cast<Person>(&object) ? TokenStyle::squared : TokenStyle::none;
    }
    void controlTextDidChange(TokenField&) override { ++changes; }
    bool doCommand(TokenField&, const std::string& selector) override {
        commands.push_back(selector);
        return selector == taken;
    }
    int changes = 0;
    std::vector<std::string> commands;
    std::string taken;
};

// Every character 7 points wide, a line 16 points high.
class TokenFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTokenTextMeasure([](const std::string& text) {
            double characters = 0;
            for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            return LayoutSize{7 * characters, 16};
        });
        field->delegate = delegate;
        field->usesSingleLineMode = false;
        field->lineBreakMode = LineBreakMode::byWordWrapping;
        field->maximumNumberOfLines = 0;
    }
    void TearDown() override { setTokenTextMeasure({}); }

    // The tokens as text: a person in brackets.
    std::vector<std::string> tokens() {
        std::vector<std::string> out;
        for (const auto& object : field->objectValue()) {
            if (const auto* person = std::any_cast<Person>(&object)) out.push_back("[" + person->name + "]");
            else out.push_back(std::any_cast<std::string>(object));
        }
        return out;
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<TokenField> field = std::make_shared<TokenField>();
};

}  // namespace

TEST_F(TokenFieldTest, TypedTextStandsBetweenTokensAndTheCaretEditsWhereItIs) {
    field->setObjectValue({std::string("ad"), Person{"Bo"}, std::string("cy")});
    EXPECT_EQ(tokens(), (std::vector<std::string>{"ad", "[Bo]", "cy"}));
    EXPECT_EQ(field->editorLength(), 5u) << "a token takes one character";
    EXPECT_EQ(field->selectedRange(), (TokenField::Range{5, 0})) << "a new value leaves the caret at the end";
    EXPECT_EQ(delegate->changes, 0) << "setting the value is no edit";

    field->setSelectedRange({2, 0});
    field->insertText("a");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"ada", "[Bo]", "cy"}));
    EXPECT_EQ(field->selectedRange().location, 3u);
    field->doCommand("moveRight:");
    field->insertText("e,fi,");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"ada", "[Bo]", "e", "fi", "cy"}))
        << "the tokenizing character ends a text token, typed text never joins a token";
    field->setSelectedRange({4, 0});
    field->doCommand("deleteBackward:");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"adae", "fi", "cy"})) << "backspace after a token removes it; the text around it meets";
    EXPECT_EQ(field->cells().size(), 0u);
    EXPECT_EQ(delegate->changes, 3);

    field->setObjectValue({Person{"Ada"}, std::string("b"), std::string("c")});
    EXPECT_EQ(tokens(), (std::vector<std::string>{"[Ada]", "b", "c"})) << "two text tokens in a row stay two";
    field->setSelectedRange({0, 2});
    field->insertText("");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"c"})) << "an empty insertion deletes the selection";
    field->setSelectedRange({40, 9});
    EXPECT_EQ(field->selectedRange(), (TokenField::Range{2, 0})) << "a selection stays within the text";
}

TEST_F(TokenFieldTest, TheDelegateSeesCommandsFirstAndTheFieldHandlesTheRest) {
    field->setObjectValue({std::string("ab")});
    delegate->taken = "deleteBackward:";
    EXPECT_TRUE(field->doCommand("deleteBackward:"));
    EXPECT_EQ(tokens(), std::vector<std::string>{"ab"}) << "a command the delegate took is not run again";
    delegate->taken.clear();
    struct Case {
        const char* selector;
        std::size_t caretBefore, caretAfter;
        bool handled;
    };
    // Return and Escape are left to the window around the field.
    const Case cases[] = {{"moveLeft:", 1, 0, true},       {"moveLeft:", 0, 0, true},        {"moveRight:", 2, 2, true},
                          {"moveUp:", 1, 0, true},         {"moveDown:", 0, 2, true},        {"insertNewline:", 1, 1, false},
                          {"cancelOperation:", 1, 1, false}};
    for (const auto& c : cases) {
        field->setSelectedRange({c.caretBefore, 0});
        EXPECT_EQ(field->doCommand(c.selector), c.handled) << c.selector;
        EXPECT_EQ(field->selectedRange().location, c.caretAfter) << c.selector << " from " << c.caretBefore;
    }
    EXPECT_EQ(delegate->commands.size(), 8u);
}

TEST_F(TokenFieldTest, CellsMeasureTheirTitlesAndTokensWrapOntoFurtherLines) {
    field->setObjectValue({Person{"Ada"}, Person{"Bo"}});
    ASSERT_EQ(field->cells().size(), 2u);
    const auto& ada = *field->cells()[0];
    EXPECT_EQ(ada.title, "Ada");
    EXPECT_EQ(ada.tokenStyle, TokenStyle::squared);
    EXPECT_EQ(ada.controlView.lock(), field);
    EXPECT_EQ(ada.cellSize(), (LayoutSize{21 + 2 * TokenAttachmentCell::kHorizontalPadding, 16 + 2 * TokenAttachmentCell::kVerticalPadding}));
    EXPECT_EQ(ada.titleRect({10, 20, 40, 18}), (ViewRect{16, 21, 28, 16}));
    TokenAttachmentCell plain(TokenAttachmentCell::Archive{"x", TokenStyle::none});
    EXPECT_EQ(plain.cellSize(), (LayoutSize{7, 16})) << "plain text has no padding";
    EXPECT_FALSE(plain.tint());

    // Ada 33 wide, Bo 26: both fit 70 points (33 + 4 + 26), not 60.
    EXPECT_EQ(field->cellSizeForBounds({0, 0, 70, 0}).height, 18);
    EXPECT_EQ(field->cellSizeForBounds({0, 0, 60, 0}).height, 18 + TokenField::kLineSpacing + 18);
    field->frame.width = 60;
    EXPECT_EQ(field->intrinsicContentSize(), (LayoutSize{60, 38})) << "the field's own width, the height its lines need";
    field->usesSingleLineMode = true;
    EXPECT_EQ(field->cellSizeForBounds({0, 0, 60, 0}).height, 18) << "a one-line field does not wrap";
}

TEST_F(TokenFieldTest, AClickPlacesTheCaretBetweenThePiecesItFallsBetween) {
    field->setObjectValue({Person{"Ada"}, std::string("bo")});
    field->frame.width = 200;
    // Ada from 0 to 33, b from 37 to 44, o from 44 to 51.
    struct Case {
        double x, y;
        std::size_t caret;
    };
    const Case cases[] = {{5, 8, 0}, {30, 8, 1}, {45, 8, 2}, {49, 8, 3}, {150, 8, 3}, {5, 80, 3}};
    for (const auto& c : cases) {
        field->placeCaret(c.x, c.y);
        EXPECT_EQ(field->selectedRange(), (TokenField::Range{c.caret, 0})) << c.x << "," << c.y;
    }
}
