/*
 * Drives a token field directly through edits, commands, measuring and clicks, and reads back its
 * value, cells and caret. The fixture gives each test a new field with a delegate that records
 * what it is asked, and replaces the text measure with one of fixed widths, so sizes and click
 * positions can be worked out by hand. Positions in the editor count a token as one character and
 * text still being typed by its own characters; the caret numbers in the tests rest on this.
 */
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
    // Answers for a person only. For text it gives nothing, and the field then uses the text
    // itself as the title, as the cell titles below show.
    std::optional<std::string> displayStringForRepresentedObject(TokenField&, const std::any& object) override {
        if (const auto* person = std::any_cast<Person>(&object)) return person->name;
        return std::nullopt;
    }
    TokenStyle styleForRepresentedObject(TokenField&, const std::any& object) override {
        return std::any_cast<Person>(&object) ? TokenStyle::squared : TokenStyle::none;
    }
    void controlTextDidChange(TokenField&) override { ++changes; }
    // The selector is recorded before the answer is given, so refused commands are counted too.
    // While no selector is set to be taken, the named commands are all left to the field.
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
        // The measure is set for the whole program, not for one field, which is why it is taken
        // back after each test.
        setTokenTextMeasure([](const std::string& text) {
            double characters = 0;
            // Counts characters, not bytes: UTF-8 continuation bytes have 10 as their top two bits
            // and are skipped, so a two-byte letter is still 7 points wide.
            for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            return LayoutSize{7 * characters, 16};
        });
        field->delegate = delegate;
        // The field is set up to wrap onto further lines, which the layout test relies on until it
        // turns single-line mode on itself.
        field->usesSingleLineMode = false;
        field->lineBreakMode = LineBreakMode::byWordWrapping;
        field->maximumNumberOfLines = 0;
    }
    void TearDown() override { setTokenTextMeasure({}); }

    // The tokens as text: a person in brackets.
    std::vector<std::string> tokens() {
        std::vector<std::string> out;
        for (const auto& object : field->objectValue()) {
            // An object that is neither a person nor a string makes the cast below throw, so a
            // stray type fails the test instead of being passed over.
            if (const auto* person = std::any_cast<Person>(&object)) out.push_back("[" + person->name + "]");
            else out.push_back(std::any_cast<std::string>(object));
        }
        return out;
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // The field is owned by a shared pointer because its cells point back to it weakly, and the
    // test locks that pointer and compares it with this one.
    std::shared_ptr<TokenField> field = std::make_shared<TokenField>();
};

}  // namespace

TEST_F(TokenFieldTest, TypedTextStandsBetweenTokensAndTheCaretEditsWhereItIs) {
    field->setObjectValue({Person{"Bo"}, std::string("ad")});
    EXPECT_EQ(tokens(), (std::vector<std::string>{"[Bo]", "ad"}));
    // One for the person and two for the letters of "ad", which are still typed text.
    EXPECT_EQ(field->editorLength(), 3u) << "a token takes one character";
    EXPECT_EQ(field->selectedRange(), (TokenField::Range{3, 0})) << "a new value leaves the caret at the end";
    EXPECT_EQ(delegate->changes, 0) << "setting the value is no edit";

    field->setSelectedRange({0, 0});
    field->insertText("cy");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"cy", "[Bo]", "ad"})) << "text typed before a token";
    // The content is now c, y, the person, a, d, so 5 is its end and the typing continues "ad".
    field->setSelectedRange({5, 0});
    field->insertText("a ");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"cy", "[Bo]", "ada "})) << "the text being typed keeps its spaces";
    // Position 2 lies between the y and the person, so backspace takes the y and leaves the token
    // alone.
    field->setSelectedRange({2, 0});
    field->doCommand("deleteBackward:");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"c", "[Bo]", "ada "}));
    EXPECT_EQ(field->cells().size(), 1u) << "only the person is a token yet";
    // After the c at 0 and the person at 1, the text "ada " fills positions 2 to 5, its trailing
    // space included.
    field->setSelectedRange({2, 4});
    field->insertText("");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"c", "[Bo]"})) << "an empty insertion deletes the selection";
    // Only the c and the person are left, a length of 2, so the location is pulled back from 40 to
    // 2 and no length remains.
    field->setSelectedRange({40, 9});
    EXPECT_EQ(field->selectedRange(), (TokenField::Range{2, 0})) << "a selection stays within the text";
    field->setSelectedRange({field->editorLength(), 0});
    field->doCommand("deleteBackward:");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"c"})) << "backspace after a token removes it";
}

// A run of typed text ended by the tokenizing character becomes a text token with a cell of its
// own, asked of the delegate like any other; the character goes with it.
TEST_F(TokenFieldTest, TheTokenizingCharacterMakesATextTokenWithItsCell) {
    field->setObjectValue({Person{"Bo"}});
    struct Case {
        const char* typed;
        std::vector<std::string> tokens;
        std::vector<std::string> cellTitles;
        std::size_t caret;
    };
    // The cases run in order on one field, each typing on from what the last one left. In the
    // second, the spaces around "e" and "fi" are trimmed, while "g" has no comma yet and so has no
    // cell; the caret is 5, for four tokens and one letter. In the third, the first comma turns
    // "g" into a token, and the blanks before the second comma make none.
    const Case cases[] = {
        {"ada,", {"[Bo]", "ada"}, {"Bo", "ada"}, 2},
        {" e , fi,g", {"[Bo]", "ada", "e", "fi", "g"}, {"Bo", "ada", "e", "fi"}, 5},
        {",  ,", {"[Bo]", "ada", "e", "fi", "g"}, {"Bo", "ada", "e", "fi", "g"}, 5},
    };
    for (const auto& c : cases) {
        // Kept only for the failure message, since typing moves the caret.
        const auto caret = field->selectedRange();
        field->insertText(c.typed);
        EXPECT_EQ(tokens(), c.tokens) << c.typed;
        std::vector<std::string> titles;
        for (const auto& cell : field->cells()) titles.push_back(cell->title);
        EXPECT_EQ(titles, c.cellTitles) << c.typed;
        EXPECT_EQ(field->selectedRange(), (TokenField::Range{c.caret, 0})) << c.typed << " typed at " << caret.location;
    }
    EXPECT_EQ(field->cells()[1]->tokenStyle, TokenStyle::none) << "the delegate's style for text";
    EXPECT_EQ(std::any_cast<std::string>(field->cells()[1]->representedObject), "ada");

    // Typed before a token, the run ends where the character is typed; the caret stays after it.
    field->setObjectValue({Person{"Bo"}});
    field->setSelectedRange({0, 0});
    field->insertText("cy,");
    EXPECT_EQ(tokens(), (std::vector<std::string>{"cy", "[Bo]"}));
    // The two letters have shrunk to a single token, so the caret stands at 1, between it and the
    // person.
    EXPECT_EQ(field->selectedRange(), (TokenField::Range{1, 0}));

    // A value's text tokens get cells, but the text at its end, which is still being typed.
    field->setObjectValue({std::string("ab"), Person{"Ada"}, std::string("b"), std::string("c")});
    EXPECT_EQ(tokens(), (std::vector<std::string>{"ab", "[Ada]", "b", "c"})) << "two text tokens in a row stay two";
    // The last "c" counts as text still being typed and has no cell. It still takes one position,
    // which gives the length of 4 below.
    EXPECT_EQ(field->cells().size(), 3u);
    EXPECT_EQ(field->editorLength(), 4u);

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
    // One command the delegate took and the seven cases. Return and Escape are among them: the
    // delegate is asked even about commands the field does not handle.
    EXPECT_EQ(delegate->commands.size(), 8u);
}

TEST_F(TokenFieldTest, CellsMeasureTheirTitlesAndTokensWrapOntoFurtherLines) {
    field->setObjectValue({Person{"Ada"}, Person{"Bo"}});
    ASSERT_EQ(field->cells().size(), 2u);
    const auto& ada = *field->cells()[0];
    EXPECT_EQ(ada.title, "Ada");
    EXPECT_EQ(ada.tokenStyle, TokenStyle::squared);
    EXPECT_EQ(ada.controlView.lock(), field);
    // The sizes used further down follow from paddings of 6 and 1: "Ada" is 21 + 12 = 33 wide and
    // 16 + 2 = 18 high.
    EXPECT_EQ(ada.cellSize(), (LayoutSize{21 + 2 * TokenAttachmentCell::kHorizontalPadding, 16 + 2 * TokenAttachmentCell::kVerticalPadding}));
    // The title is inset by the padding on each side: 10 + 6 = 16 and 20 + 1 = 21 for the corner,
    // 40 - 12 = 28 and 18 - 2 = 16 for the size.
    EXPECT_EQ(ada.titleRect({10, 20, 40, 18}), (ViewRect{16, 21, 28, 16}));
    TokenAttachmentCell plain(TokenAttachmentCell::Archive{"x", TokenStyle::none});
    EXPECT_EQ(plain.cellSize(), (LayoutSize{7 + 2 * TokenAttachmentCell::kHorizontalPadding, 16 + 2 * TokenAttachmentCell::kVerticalPadding}))
        << "plain text is padded as a token is";
    EXPECT_EQ(plain.titleRect({10, 20, 40, 18}), (ViewRect{16, 21, 28, 16}));
    EXPECT_FALSE(plain.tint()) << "but has no fill";

    // Ada 33 wide, Bo 26: both fit 70 points (33 + 4 + 26), not 60.
    EXPECT_EQ(field->cellSizeForBounds({0, 0, 70, 0}).height, 18);
    EXPECT_EQ(field->cellSizeForBounds({0, 0, 60, 0}).height, 18 + TokenField::kLineSpacing + 18);
    // The width is taken from the frame, so it must be set first. At 60 points the tokens need two
    // lines, 18 + 2 + 18 = 38.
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
    // The caret goes to the nearer side of the piece that is hit. The middle of "Ada" is 16.5, so
    // 5 falls before it and 30 after it; the middle of the o is 47.5, so 45 gives 2 and 49 gives
    // 3. A click to the right of the text or below its line goes to the end, even at x 5.
    const Case cases[] = {{5, 8, 0}, {30, 8, 1}, {45, 8, 2}, {49, 8, 3}, {150, 8, 3}, {5, 80, 3}};
    for (const auto& c : cases) {
        field->placeCaret(c.x, c.y);
        EXPECT_EQ(field->selectedRange(), (TokenField::Range{c.caret, 0})) << c.x << "," << c.y;
    }
}
