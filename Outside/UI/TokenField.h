// The toolkit's token text field: a text field whose value is an ordered list of tokens, each a
// represented object. Typed text stays text until the tokenizing character ends it; then it is
// a text token. Every token is drawn by a token attachment cell the delegate may supply (a
// plain text token without decoration). The field keeps an
// editor: its text, in which every attachment takes one character, and the selection in it (an
// empty selection is the caret). Tokens are laid out in lines at the field's width, each cell as
// wide as it measures, so the field's content grows downward as tokens wrap.
//
// Drawing goes through a `TokenPainter` the renderer supplies, and text is measured by the
// process's token text measure (the Qt renderer registers one as its library loads; without one
// text takes no room). `tokenFieldView(field)` is the element that shows a field.
//
// Main queue only.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/UI/Element.h"
#include "Outside/UI/Layout.h"
#include "Outside/UI/Style.h"
#include "Outside/UI/ToolkitWindow.h"
#include "Outside/UI/View.h"

namespace outside::ui {

// A small spinner or bar that shows work going on.
class ProgressIndicator : public View {
public:
    enum class Style { bar, spinning };
    enum class ControlSize { regular, small, mini };
    Style style = Style::bar;
    ControlSize controlSize = ControlSize::regular;
    bool isIndeterminate = true;
    bool isHidden = false;
    void startAnimation() { animating_ = true; }
    void stopAnimation() { animating_ = false; }
    bool isAnimating() const { return animating_; }
    // The view it was added to (none before).
    View* superview() const { return superview_; }
    void setSuperview(View* view) { superview_ = view; }

private:
    bool animating_ = false;
    View* superview_ = nullptr;
};

enum class TokenStyle { defaultStyle, none, rounded, squared, plainSquared };

// How the renderer draws for a cell.
class TokenPainter {
public:
    virtual ~TokenPainter() = default;
    virtual void fillRoundedRect(const ViewRect& rect, double radius, Color color, double opacity) = 0;
    virtual void drawText(const ViewRect& rect, const std::string& text, Color color) = 0;
};

class TokenField;

// The object that draws one token. Its rectangles are in the field's coordinates (the vertical
// axis pointing down, as the field draws).
class TokenAttachmentCell {
public:
    // What an archived cell holds.
    struct Archive {
        std::string title;
        TokenStyle tokenStyle = TokenStyle::defaultStyle;
    };
    // Padding around the title, left and right, and above and below.
    static constexpr double kHorizontalPadding = 6;
    static constexpr double kVerticalPadding = 1;

    explicit TokenAttachmentCell(std::string text);
    explicit TokenAttachmentCell(const Archive& archive);
    virtual ~TokenAttachmentCell();

    std::string title;
    TokenStyle tokenStyle = TokenStyle::defaultStyle;
    std::any representedObject;
    std::weak_ptr<TokenField> controlView;

    // The fill behind the title (none for a plain text token).
    virtual std::optional<std::pair<Color, double>> tint() const;
    virtual Color textColor() const;
    // The size the title takes with its padding.
    virtual LayoutSize cellSize() const;
    // Where the title is drawn within `bounds`.
    virtual ViewRect titleRect(const ViewRect& bounds) const;
    virtual void draw(const ViewRect& frame, TokenField& view, TokenPainter& painter);
};

// Measures a text in the field's font: its width and its line height.
using TokenTextMeasure = std::function<LayoutSize(const std::string&)>;
// Replaces the process's measure (none removes it).
void setTokenTextMeasure(TokenTextMeasure measure);
LayoutSize measureTokenText(const std::string& text);

class TokenFieldDelegate {
public:
    virtual ~TokenFieldDelegate();
    // The represented object for text the user typed (the text itself by default).
    virtual std::any representedObjectForEditingString(TokenField& field, const std::string& editingString);
    virtual TokenStyle styleForRepresentedObject(TokenField& field, const std::any& object);
    // The token's title; none: the field's default (the text of a string token).
    virtual std::optional<std::string> displayStringForRepresentedObject(TokenField& field, const std::any& object);
    virtual std::optional<std::string> editingStringForRepresentedObject(TokenField& field, const std::any& object);
    // The cell that draws a token; `proposed` is the field's own.
    virtual std::shared_ptr<TokenAttachmentCell> attachmentCellForRepresentedObject(TokenField& field, const std::any& object,
                                                                                    std::shared_ptr<TokenAttachmentCell> proposed);
    // The field's text changed by editing.
    virtual void controlTextDidChange(TokenField& field);
    // A command of the field's editor; true when the delegate handled it.
    virtual bool doCommand(TokenField& field, const std::string& selector);
};

enum class TextAlignment { left, center, right, justified, natural };
enum class LineBreakMode { byWordWrapping, byCharWrapping, byClipping, byTruncatingTail };
enum class FocusRingType { defaultType, none, exterior };

class TokenField : public View, public std::enable_shared_from_this<TokenField> {
public:
    // The character an attachment takes in the editor's text.
    static constexpr char32_t kAttachmentCharacter = 0xFFFC;
    // The character that ends a text token as it is typed.
    static constexpr char32_t kTokenizingCharacter = ',';
    static constexpr double kTokenSpacing = 4;
    static constexpr double kLineSpacing = 2;

    struct Range {
        std::size_t location = 0, length = 0;
        bool operator==(const Range&) const = default;
    };
    // One placed piece of the content: a token's cell, or one character of text.
    struct Placed {
        ViewRect frame;
        std::shared_ptr<TokenAttachmentCell> cell;  // null for a character
        std::string character;
        std::size_t position = 0;  // in the editor's text
    };

    TokenField();
    ~TokenField() override;

    std::weak_ptr<TokenFieldDelegate> delegate;
    std::string placeholderString;
    TextAlignment alignment = TextAlignment::natural;
    bool usesSingleLineMode = true;
    bool isBezeled = true;
    bool drawsBackground = true;
    FocusRingType focusRingType = FocusRingType::defaultType;
    LineBreakMode lineBreakMode = LineBreakMode::byClipping;
    int maximumNumberOfLines = 1;  // 0: no limit
    bool rightToLeft = false;      // the layout direction of the field
    // The window the field stands in, which the field's editor keeps where the window is on the
    // screen; none while it stands in none.
    std::shared_ptr<ToolkitWindow> window;

    // The tokens, in order: the represented objects of the attachments (contact and text tokens
    // alike) and of the text being typed between them.
    std::vector<std::any> objectValue();
    // Replaces the tokens; every token gets a new cell, but text at the end, which stays the
    // text being typed. The caret goes to the end.
    void setObjectValue(const std::vector<std::any>& value);
    // The cell each attachment is drawn with, in order.
    const std::vector<std::shared_ptr<TokenAttachmentCell>>& cells() const { return cells_; }

    // The editor: its text's length, and the selection (an empty one is the caret).
    std::size_t editorLength() const { return text_.size(); }
    Range selectedRange() const { return selection_; }
    void setSelectedRange(Range range);

    // Editing as the user does it; each change tells the delegate.
    void insertText(const std::string& text);
    // Runs a command of the editor ("moveUp:", "moveDown:", "moveLeft:", "moveRight:",
    // "cancelOperation:", "insertNewline:", "deleteBackward:"), after the delegate when it
    // handles it. False when neither the delegate nor the field did anything with it (Return
    // and Escape in a field of tokens, which the window around it may take).
    bool doCommand(const std::string& selector);
    // Puts the caret where a point of the field falls.
    void placeCaret(double x, double y);

    // The content laid out at `width`, from the top left.
    std::vector<Placed> layOut(double width) const;
    // The size the content needs at the width of `bounds`, its height unlimited.
    LayoutSize cellSizeForBounds(const ViewRect& bounds) const;
    ViewRect alignmentRectForFrame(const ViewRect& rect) const { return rect; }
    ViewRect frameForAlignmentRect(const ViewRect& rect) const { return rect; }
    std::optional<LayoutSize> intrinsicContentSize() const override;
    // Tells whoever shows the field that its size may have changed.
    void invalidateIntrinsicContentSize();
    // Draws the field's content through `painter`. The spinners its cells added as subviews
    // when it was drawn before are taken away first.
    void draw(TokenPainter& painter);
    // What the renderer is told when the field must be drawn again (its content, its caret or
    // its size changed).
    void setDisplayHandler(std::function<void()> handler) { display_ = std::move(handler); }
    void setNeedsDisplay() const {
        if (display_) display_();
    }

private:
    std::shared_ptr<TokenAttachmentCell> makeCell(const std::any& object);
    std::any representedObjectForText(const std::string& text);
    // Every run of text ended by the tokenizing character becomes a text token (none when it
    // is only spaces), the character going with it.
    void tokenizeEndedText();
    void replaceSelection(const std::u32string& text, std::vector<std::any> attachments);
    void textDidChange();

    std::u32string text_;
    std::vector<std::any> attachments_;  // one per attachment character, in order
    std::vector<std::shared_ptr<TokenAttachmentCell>> cells_;
    Range selection_;
    std::function<void()> display_;
};

// The "tokenField" hint of the element that shows a field (compared by identity).
struct TokenFieldHint {
    std::shared_ptr<TokenField> field;
    bool operator==(const TokenFieldHint&) const = default;
};

// Shows `field`, sized by the frame around it; the renderer gives the field its frame.
Element tokenFieldView(std::shared_ptr<TokenField> field);

}  // namespace outside::ui
