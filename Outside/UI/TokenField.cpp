/*
 * Edits, tokenizes, lays out and draws a field held as one UTF-32 text with two parallel lists,
 * the represented objects and their cells. The n-th attachment character in the text stands for
 * the n-th entry of both lists, so an edit has to change all three together. Typed text passes
 * through replaceSelection, tokenizeEndedText and textDidChange in that order; a deletion skips
 * the middle step. Drawing, sizing and caret placement all start from layOut, so they agree on
 * where a piece stands. The delegate is held weakly, and built-in answers serve when it is gone.
 */
#include "Outside/UI/TokenField.h"

#include <algorithm>

#include "Outside/UI/Views.h"

namespace outside::ui {

namespace {

// A function-local static is built on first use, so a renderer can register its measure while its
// library loads, whatever the order in which other statics are set up.
TokenTextMeasure& tokenTextMeasure() {
    static TokenTextMeasure measure;
    return measure;
}

// Gives one char32_t per character, so positions in the editor count characters and not bytes. A
// byte that can't start a sequence, or a sequence cut short by the end of the text, yields U+FFFD
// for that one byte, and decoding resumes at the next.
std::u32string tokenFieldDecode(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        if (length == 1 || i + length > text.size()) {
            out.push_back(lead < 0x80 ? lead : 0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's own bits: for length 3, 0x7F >> 3 is 0x0F. The bytes E2
        // 82 AC start as 0x2, become 0x82 with the second byte and 0x20AC with the third.
        char32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

std::string tokenFieldEncode(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string tokenTextTrimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // The backward search can't fail here, since the forward one has found a character to keep.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace


void setTokenTextMeasure(TokenTextMeasure measure) { tokenTextMeasure() = std::move(measure); }

LayoutSize measureTokenText(const std::string& text) {
    const auto& measure = tokenTextMeasure();
    return measure ? measure(text) : LayoutSize{};
}

TokenAttachmentCell::TokenAttachmentCell(std::string text) : title(std::move(text)) {}

TokenAttachmentCell::TokenAttachmentCell(const Archive& archive) : title(archive.title), tokenStyle(archive.tokenStyle) {}

TokenAttachmentCell::~TokenAttachmentCell() = default;

std::optional<std::pair<Color, double>> TokenAttachmentCell::tint() const {
    if (tokenStyle == TokenStyle::none) return std::nullopt;
    return std::pair{Color::accent(), 0.25};
}

Color TokenAttachmentCell::textColor() const { return Color::primary(); }

LayoutSize TokenAttachmentCell::cellSize() const {
    // A plain text token keeps a token's padding, so its text lines up with the other tokens'
    // and stays inside the cell when a subclass moves it.
    const LayoutSize text = measureTokenText(title);
    // A title measured at 30 by 14 makes a cell of 42 by 16. titleRect takes the same padding off
    // again, so the two must change together.
    return {text.width + 2 * kHorizontalPadding, text.height + 2 * kVerticalPadding};
}

ViewRect TokenAttachmentCell::titleRect(const ViewRect& bounds) const {
    // Clamped at zero so that bounds smaller than the padding give an empty rectangle, not a
    // negative one: a width of 10 leaves max(0, 10 - 12) = 0.
    return {bounds.x + kHorizontalPadding, bounds.y + kVerticalPadding, std::max(0.0, bounds.width - 2 * kHorizontalPadding),
            std::max(0.0, bounds.height - 2 * kVerticalPadding)};
}

void TokenAttachmentCell::draw(const ViewRect& frame, TokenField&, TokenPainter& painter) {
    // A plain text token has no decoration, whatever fill its cell would give a token.
    if (const auto fill = tokenStyle == TokenStyle::none ? std::nullopt : tint()) {
        const bool squared = tokenStyle == TokenStyle::squared || tokenStyle == TokenStyle::plainSquared;
        // Half the height as radius turns the ends into half circles: a cell 16 high gets 8.
        painter.fillRoundedRect(frame, squared ? 3 : frame.height / 2, fill->first, fill->second);
    }
    painter.drawText(titleRect(frame), title, textColor());
}

TokenFieldDelegate::~TokenFieldDelegate() = default;

std::any TokenFieldDelegate::representedObjectForEditingString(TokenField&, const std::string& editingString) { return editingString; }

TokenStyle TokenFieldDelegate::styleForRepresentedObject(TokenField&, const std::any&) { return TokenStyle::defaultStyle; }

std::optional<std::string> TokenFieldDelegate::displayStringForRepresentedObject(TokenField&, const std::any&) { return std::nullopt; }

std::optional<std::string> TokenFieldDelegate::editingStringForRepresentedObject(TokenField&, const std::any&) { return std::nullopt; }

std::shared_ptr<TokenAttachmentCell> TokenFieldDelegate::attachmentCellForRepresentedObject(TokenField&, const std::any&,
                                                                                            std::shared_ptr<TokenAttachmentCell> proposed) {
    return proposed;
}

void TokenFieldDelegate::controlTextDidChange(TokenField&) {}

bool TokenFieldDelegate::doCommand(TokenField&, const std::string&) { return false; }

TokenField::TokenField() = default;

TokenField::~TokenField() = default;

// Walks the text once, taking entries from the attachment list in step with their characters.
// Typed runs are converted anew on each call through the delegate, which receives a non-const
// field, so this method isn't const. Without a delegate, an attachment A followed by "bo", an
// attachment B and "al" gives A, "bo", B, "al".
std::vector<std::any> TokenField::objectValue() {
    std::vector<std::any> out;
    std::u32string run;
    auto endRun = [&] {
        // The text being typed is kept as it stands, its spaces too; only a run of spaces is
        // no token.
        const std::string text = tokenFieldEncode(run);
        // Cleared before the early return, or a run of spaces would be carried into the next run.
        run.clear();
        if (tokenTextTrimmed(text).empty()) return;
        out.push_back(representedObjectForText(text));
    };
    std::size_t attachment = 0;
    for (const char32_t c : text_) {
        if (c == kAttachmentCharacter) {
            endRun();
            out.push_back(attachments_[attachment++]);
        } else {
            run.push_back(c);
        }
    }
    endRun();
    return out;
}

// Doesn't call controlTextDidChange, which is kept for edits. Commas in a string at the end stay
// in the text until the next insertText, whose tokenizing scans the whole text.
void TokenField::setObjectValue(const std::vector<std::any>& value) {
    text_.clear();
    attachments_.clear();
    cells_.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto& object = value[i];
        // Text at the end is the text being typed; every other token is an attachment with
        // its cell, text tokens too. The text being typed stays plain text, not a cell: the
        // person goes on typing it, and the search follows it as they do.
        const auto* text = std::any_cast<std::string>(&object);
        // The pointer form of any_cast gives null for another held type, so only an object holding
        // a std::string can stay typed text. The value {"a", "b"} becomes one attachment for "a"
        // followed by the plain text "b".
        if (text && i + 1 == value.size()) {
            text_ += tokenFieldDecode(*text);
            continue;
        }
        text_.push_back(kAttachmentCharacter);
        attachments_.push_back(object);
        cells_.push_back(makeCell(object));
    }
    selection_ = {text_.size(), 0};
    invalidateIntrinsicContentSize();
}

std::any TokenField::representedObjectForText(const std::string& text) {
    const auto theDelegate = delegate.lock();
    return theDelegate ? theDelegate->representedObjectForEditingString(*this, text) : std::any(text);
}

// Each pass takes out the first comma left together with the run before it, and puts in no comma,
// so the loop ends. For "ab, cd," the first pass has start 0 and comma 2 and replaces three
// characters by an attachment; the second has start 1 and comma 4 and replaces four, leaving two
// attachments.
void TokenField::tokenizeEndedText() {
    for (std::size_t comma = text_.find(kTokenizingCharacter); comma != std::u32string::npos; comma = text_.find(kTokenizingCharacter)) {
        const std::size_t previous = text_.rfind(kAttachmentCharacter, comma);
        const std::size_t start = previous == std::u32string::npos ? 0 : previous + 1;
        const std::string text = tokenTextTrimmed(tokenFieldEncode(std::u32string_view(text_).substr(start, comma - start)));
        std::u32string replacement;
        if (!text.empty()) {
            // The number of attachment characters ahead of the run is the new entry's index in
            // both lists: with two tokens before it, 2.
            const auto before = static_cast<std::ptrdiff_t>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(start), kAttachmentCharacter));
            const std::any object = representedObjectForText(text);
            attachments_.insert(attachments_.begin() + before, object);
            cells_.insert(cells_.begin() + before, makeCell(object));
            replacement.push_back(kAttachmentCharacter);
        }
        const std::size_t removed = comma + 1 - start;
        text_.replace(start, removed, replacement);
        // The caret keeps its place in the text around the new token.
        auto moved = [&](std::size_t at) {
            // For "ab,cd" start is 0, comma 2, removed 3 and the replacement one long. A caret at
            // 3, just after the comma, goes to 3 - 3 + 1 = 1; one inside the run also lands behind
            // the new token, at 1; one at 0 stays.
            if (at <= start) return at;
            if (at > comma) return at - removed + replacement.size();
            return start + replacement.size();
        };
        // The end is mapped before the location is overwritten, because it is worked out from the
        // old location.
        const std::size_t end = moved(selection_.location + selection_.length);
        selection_.location = moved(selection_.location);
        selection_.length = end - selection_.location;
    }
}

// Asks the delegate for the title, then the style, then the cell; a null cell falls back to the
// proposed one. Only the proposed cell gets its style, object and field filled in here, so a cell
// the delegate makes itself has to set what it needs.
std::shared_ptr<TokenAttachmentCell> TokenField::makeCell(const std::any& object) {
    const auto theDelegate = delegate.lock();
    std::optional<std::string> title = theDelegate ? theDelegate->displayStringForRepresentedObject(*this, object) : std::nullopt;
    if (!title) {
        const auto* text = std::any_cast<std::string>(&object);
        title = text ? *text : std::string();
    }
    auto proposed = std::make_shared<TokenAttachmentCell>(*title);
    proposed->tokenStyle = theDelegate ? theDelegate->styleForRepresentedObject(*this, object) : TokenStyle::defaultStyle;
    proposed->representedObject = object;
    // Weak because the field owns its cells, and a shared pointer back would keep both alive
    // forever. While no shared_ptr owns the field this is simply empty, where shared_from_this
    // would throw.
    proposed->controlView = weak_from_this();
    auto cell = theDelegate ? theDelegate->attachmentCellForRepresentedObject(*this, object, proposed) : proposed;
    return cell ? cell : proposed;
}

void TokenField::setSelectedRange(Range range) {
    // The location is clamped first, since the unsigned subtraction on the next line would wrap
    // around if it lay past the end. In a text of 5, {3, 9} becomes {3, 2}.
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    if (range == selection_) return;
    selection_ = range;
    setNeedsDisplay();
}

// Swaps the selection for `text` and leaves the caret behind it. `text` must hold as many
// attachment characters as `attachments` has entries; the callers here pass none of either.
// Callers finish with textDidChange, as nothing is redrawn or reported from here.
void TokenField::replaceSelection(const std::u32string& text, std::vector<std::any> attachments) {
    const auto begin = text_.begin() + static_cast<std::ptrdiff_t>(selection_.location);
    const auto end = begin + static_cast<std::ptrdiff_t>(selection_.length);
    const auto before = static_cast<std::ptrdiff_t>(std::count(text_.begin(), begin, kAttachmentCharacter));
    const auto removed = static_cast<std::ptrdiff_t>(std::count(begin, end, kAttachmentCharacter));
    // With an attachment A, "x", an attachment B and "y" in the text, and "x" and B selected,
    // before and removed are both 1, so B's entry leaves both lists.
    attachments_.erase(attachments_.begin() + before, attachments_.begin() + before + removed);
    cells_.erase(cells_.begin() + before, cells_.begin() + before + removed);
    std::vector<std::shared_ptr<TokenAttachmentCell>> made;
    for (const auto& object : attachments) made.push_back(makeCell(object));
    attachments_.insert(attachments_.begin() + before, attachments.begin(), attachments.end());
    cells_.insert(cells_.begin() + before, made.begin(), made.end());
    // The text changes last: replacing invalidates the iterators the counts were taken with.
    text_.replace(selection_.location, selection_.length, text);
    selection_ = {selection_.location + text.size(), 0};
}

void TokenField::textDidChange() {
    // The delegate hears first, so whatever it changes in the field is in place when the display
    // handler runs.
    if (const auto theDelegate = delegate.lock()) theDelegate->controlTextDidChange(*this);
    setNeedsDisplay();
}

void TokenField::insertText(const std::string& text) {
    // An attachment character that came in with typed text would have no entry in the two lists
    // and would pair later tokens with the wrong ones.
    std::u32string typed = tokenFieldDecode(text);
    // Typed text never makes an attachment of its own.
    std::erase(typed, kAttachmentCharacter);
    // Empty input over a selection still goes on and deletes it; with a bare caret nothing changes
    // and the delegate isn't told.
    if (typed.empty() && selection_.length == 0) return;
    replaceSelection(typed, {});
    tokenizeEndedText();
    textDidChange();
}

bool TokenField::doCommand(const std::string& selector) {
    if (const auto theDelegate = delegate.lock(); theDelegate && theDelegate->doCommand(*this, selector)) return true;
    if (selector == "deleteBackward:") {
        if (selection_.length == 0) {
            // Nothing stands before the caret, yet the command counts as handled and no change is
            // reported.
            if (selection_.location == 0) return true;
            // The caret becomes a selection of the one character before it, so a token, being one
            // character, goes as a whole.
            selection_ = {selection_.location - 1, 1};
        }
        replaceSelection({}, {});
        textDidChange();
    } else if (selector == "moveLeft:") {
        // A selection collapses to its start; a bare caret steps back by one and stops at 0, where
        // the unsigned subtraction would wrap.
        setSelectedRange({selection_.length ? selection_.location : (selection_.location ? selection_.location - 1 : 0), 0});
    } else if (selector == "moveRight:") {
        // Leans on the clamp in setSelectedRange: a caret at 5 in a text of 5 asks for 6 and
        // stays. The selection {2, 3} collapses to its end, 5.
        setSelectedRange({selection_.location + (selection_.length ? selection_.length : 1), 0});
    } else if (selector == "moveUp:") {
        setSelectedRange({0, 0});
    } else if (selector == "moveDown:") {
        setSelectedRange({text_.size(), 0});
    } else {
        return false;
    }
    return true;
}

// Places the pieces left to right in text order. A piece gets its vertical place only when its
// line ends, because the tallest piece of the line must be known first. The right-to-left
// direction is applied by mirroring at the end, so lines break at the same pieces either way.
std::vector<TokenField::Placed> TokenField::layOut(double width) const {
    std::vector<Placed> placed;
    // The height of ordinary text is the least a line can have, which also gives an empty field
    // its height.
    const double textHeight = measureTokenText("Xg").height;
    const bool wraps = !usesSingleLineMode && lineBreakMode != LineBreakMode::byClipping;
    double x = 0, y = 0, lineHeight = textHeight;
    std::size_t lineStart = 0;
    int line = 1;
    auto endLine = [&] {
        // Each piece sits in the middle of its line.
        for (std::size_t i = lineStart; i < placed.size(); ++i) placed[i].frame.y = y + (lineHeight - placed[i].frame.height) / 2;
        y += lineHeight + kLineSpacing;
        x = 0;
        lineHeight = textHeight;
        lineStart = placed.size();
        ++line;
    };
    std::size_t attachment = 0;
    for (std::size_t position = 0; position < text_.size(); ++position) {
        Placed piece;
        piece.position = position;
        LayoutSize size;
        double gap = 0;
        if (text_[position] == kAttachmentCharacter) {
            piece.cell = cells_[attachment++];
            size = piece.cell->cellSize();
            gap = position > 0 ? kTokenSpacing : 0;
        } else {
            piece.character = tokenFieldEncode(std::u32string_view(&text_[position], 1));
            size = measureTokenText(piece.character);
            // Spacing also follows a token when text comes next; between two characters there is
            // none.
            if (position > 0 && text_[position - 1] == kAttachmentCharacter) gap = kTokenSpacing;
        }
        const bool limited = maximumNumberOfLines > 0 && line >= maximumNumberOfLines;
        // The last permitted line doesn't wrap and may run past the width. Testing x > 0 keeps a
        // piece wider than the field from leaving an empty line above it. At width 100, x 80, gap
        // 4 and a piece 20 wide make 104, so the piece moves to the next line.
        if (wraps && !limited && x > 0 && x + gap + size.width > width) {
            endLine();
            gap = 0;
        }
        piece.frame = {x + gap, 0, size.width, size.height};
        x += gap + size.width;
        lineHeight = std::max(lineHeight, size.height);
        placed.push_back(std::move(piece));
    }
    // The last line never reaches endLine, so it is centred here: a piece 14 high in a line of 16
    // moves down by 1.
    for (std::size_t i = lineStart; i < placed.size(); ++i) placed[i].frame.y = y + (lineHeight - placed[i].frame.height) / 2;
    if (rightToLeft) {
        // At width 100, a piece at 10 that is 30 wide moves to 100 - 10 - 30 = 60.
        for (auto& piece : placed) piece.frame.x = width - piece.frame.x - piece.frame.width;
    }
    return placed;
}

LayoutSize TokenField::cellSizeForBounds(const ViewRect& bounds) const {
    const auto placed = layOut(bounds.width);
    double width = 0, height = measureTokenText("Xg").height;
    for (const auto& piece : placed) {
        // Measures the reach from the side the content starts at, undoing the mirroring: at width
        // 100, a mirrored piece at 60 reaches 40, just as 10 + 30 does from the left.
        width = std::max(width, rightToLeft ? bounds.width - piece.frame.x : piece.frame.x + piece.frame.width);
        height = std::max(height, piece.frame.y + piece.frame.height);
    }
    return {width, height};
}

std::optional<LayoutSize> TokenField::intrinsicContentSize() const {
    // A field without a width of its own is as wide as its content on one line.
    const auto needed = cellSizeForBounds({0, 0, frame.width > 0 ? frame.width : 1e9, 0});
    // The height comes from wrapping at the present frame width, so it has to be asked for again
    // once that width changes.
    return LayoutSize{frame.width > 0 ? frame.width : needed.width, needed.height};
}

// No size is cached, so asking for a redraw is enough; the next intrinsicContentSize lays the
// content out afresh.
void TokenField::invalidateIntrinsicContentSize() { setNeedsDisplay(); }

void TokenField::draw(TokenPainter& painter) {
    // The spinners the cells placed when last drawn go; the cells drawn now place theirs again,
    // so a replaced cell leaves none behind.
    std::erase_if(subviews, [](const std::shared_ptr<View>& view) {
        // Other kinds of subview stay. The spinner may live on through another owner, so its plain
        // pointer to its superview is cleared before the field lets go of it.
        auto* indicator = dynamic_cast<ProgressIndicator*>(view.get());
        if (indicator) indicator->setSuperview(nullptr);
        return indicator != nullptr;
    });
    if (text_.empty() && !placeholderString.empty()) {
        const LayoutSize size = measureTokenText(placeholderString);
        // Right to left, the placeholder ends at the right edge: 60 wide in a frame of 200, it
        // starts at 140.
        painter.drawText({rightToLeft ? frame.width - size.width : 0, 0, size.width, size.height}, placeholderString, Color::secondary());
        return;
    }
    for (const auto& piece : layOut(frame.width)) {
        if (piece.cell) piece.cell->draw(piece.frame, *this, painter);
        else painter.drawText(piece.frame, piece.character, Color::primary());
    }
}

void TokenField::placeCaret(double px, double py) {
    const auto placed = layOut(frame.width);
    std::size_t caret = text_.size();
    // On the line the point falls on, the first piece whose middle is past the point; after
    // the line's last piece when none is (the end of the text off every line).
    bool found = false;
    for (std::size_t i = 0; i < placed.size() && !found; ++i) {
        const auto& f = placed[i].frame;
        // The reach is widened by the line spacing, so a point in the gap between lines still
        // falls on a line. A point off every line leaves the caret at the end of the text.
        const bool onLine = py >= f.y - kLineSpacing && py <= f.y + f.height + kLineSpacing;
        if (!onLine) continue;
        const double middle = f.x + f.width / 2;
        // For a piece at position 4 spanning 10 to 30, a point at 15 puts the caret at 4 when left
        // to right. A point at 25 puts it at 5, unless a later piece on the line replaces that.
        if (rightToLeft ? px > middle : px < middle) {
            caret = placed[i].position;
            found = true;
        } else {
            caret = placed[i].position + 1;
        }
    }
    setSelectedRange({caret, 0});
}

Element tokenFieldView(std::shared_ptr<TokenField> field) {
    Frame fills;
    fills.maxWidth = Frame::infinity;
    fills.maxHeight = Frame::infinity;
    // The stack has no children and only carries the hint; its unlimited maximum size lets it fill
    // the frame around it.
    return ZStack({}).frame(fills).style("tokenField", TokenFieldHint{std::move(field)});
}

}  // namespace outside::ui
