/*
 * Turns the JSON text of an interface file into a tree of live views, then runs that tree as a
 * sheet for its controller. Loading goes through InterfaceObjects::fromJSON, which makes the views
 * first, then the constraints that name them, then the outlets that name either; the first bad
 * entry rejects the whole file. WindowController::window keeps the result, wires buttons and
 * outlets and hands out the content view, and beginSheet draws that view into an Element. Clicks
 * travel back from the drawn button through its view's sendAction to performAction. The return
 * code travels through endingCode_, which endSheet writes and the sheet's end callback reads.
 */
#include "Outside/UI/WindowController.h"

#include <algorithm>

#include "Outside/Base/Coding.h"
#include "Outside/UI/SheetWindow.h"
#include "Outside/UI/Views.h"

namespace outside::ui {

namespace {

// Each structural failure carries the same domain and code 1, so a caller can tell them apart only
// by the text. A JSON syntax error does not come through here: fromJSON passes the decoder's error
// on as it is.
Error interfaceFileError(const std::string& what) {
    return Error::withDescription("com.zantic.outside.InterfaceFile", 1, "Not an interface file: " + what);
}

// The match is exact and case sensitive, so "centerX" is found and "centerx" is not. An absent
// attribute arrives as an empty string and gives none too, which makes fromJSON reject the
// constraint.
std::optional<LayoutAttribute> interfaceAttribute(const std::string& name) {
    static const std::map<std::string, LayoutAttribute> names = {
        {"top", LayoutAttribute::top},         {"bottom", LayoutAttribute::bottom},     {"left", LayoutAttribute::left},
        {"right", LayoutAttribute::right},     {"leading", LayoutAttribute::leading},   {"trailing", LayoutAttribute::trailing},
        {"width", LayoutAttribute::width},     {"height", LayoutAttribute::height},     {"centerX", LayoutAttribute::centerX},
        {"centerY", LayoutAttribute::centerY}};
    auto found = names.find(name);
    return found == names.end() ? std::nullopt : std::optional<LayoutAttribute>(found->second);
}

// A missing key and a value of another type both read as an empty string. Callers that need the
// value must test for empty themselves, as fromJSON does with identifiers.
std::string interfaceString(const Value::Dictionary& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->second.asString() ? *found->second.asString() : std::string();
}

// The fallback covers a missing key and a value that is no number. It matters for "multiplier",
// which has to read as 1 when left out, while "constant" and the sizes read as 0.
double interfaceNumber(const Value::Dictionary& object, const char* key, double fallback = 0) {
    auto found = object.find(key);
    return found == object.end() ? fallback : found->second.asDouble().value_or(fallback);
}

// The window's content view: it shows its subviews at their frames (given from its top left),
// a subview moved to where its active constraints to the content view put it.
struct InterfaceContentView : View {
    // Shared with whoever holds a constraint through an outlet: switching `active` or changing the
    // constant there shows the next time content() runs.
    std::vector<std::shared_ptr<InterfaceLayoutConstraint>> placing;

    Element content() const override {
        std::vector<Element> children;
        for (const auto& view : subviews) {
            if (!view) continue;
            // A copy, so the frame from the file survives and is used again once a constraint is
            // switched off.
            ViewRect at = view->frame;
            // Constraints apply in file order and the last active one on an axis wins. They move
            // the view and never stretch it: leading 10 followed by trailing -20 leaves a view 100
            // wide in a 480 wide window at x = 480 - 20 - 100 = 360.
            for (const auto& c : placing) {
                if (!c->active || c->constraint.firstItem != view.get() || c->constraint.secondItem != this) continue;
                switch (c->constraint.firstAttribute) {
                case LayoutAttribute::trailing:
                case LayoutAttribute::right: at.x = frame.width + c->constraint.constant - at.width; break;
                case LayoutAttribute::leading:
                case LayoutAttribute::left: at.x = c->constraint.constant; break;
                case LayoutAttribute::bottom: at.y = frame.height + c->constraint.constant - at.height; break;
                case LayoutAttribute::top: at.y = c->constraint.constant; break;
                default: break;
                }
            }
            children.push_back(view->content().frame(at.width, at.height).offset(at.x, at.y));
        }
        // The top leading alignment makes the offsets above count from the content view's top left
        // corner.
        return ZStack(std::move(children), Alignment{HorizontalAlignment::leading, VerticalAlignment::top}).frame(frame.width, frame.height);
    }
};

}  // namespace

void InterfaceView::removeFromSuperview() {
    View* parent = superview;
    if (!parent) return;
    // Constraints refer to their items by plain pointer, so they have to go along with the view;
    // one left behind would point at a view that may be gone.
    std::erase_if(parent->constraints, [this](const LayoutConstraint& c) { return c.firstItem == this || c.secondItem == this; });
    // The content view keeps a second, owning list. Dropping the entry there lets the constraint
    // expire in the table of objects unless an outlet still holds it.
    if (auto* content = dynamic_cast<InterfaceContentView*>(parent))
        std::erase_if(content->placing, [this](const auto& c) { return c->constraint.firstItem == this || c->constraint.secondItem == this; });
    std::erase_if(parent->subviews, [this](const std::shared_ptr<View>& view) { return view.get() == this; });
    superview = nullptr;
}

// sendAction is empty until window() has wired the button, and stays empty for a button whose
// action is empty; a click then does nothing.
void ButtonView::performClick() {
    if (sendAction) sendAction(*this);
}

// The view must be owned by a shared_ptr, since shared_from_this throws std::bad_weak_ptr
// otherwise.
Element ButtonView::content() const {
    // The click goes through the view's own action, whichever copy of the element is drawn; a
    // view that is gone does nothing.
    std::weak_ptr<ButtonView> weak = std::static_pointer_cast<ButtonView>(std::const_pointer_cast<InterfaceView>(shared_from_this()));
    Element element = Button(title, [weak] {
        if (auto button = weak.lock()) button->performClick();
    });
    // Only these two exact strings have an effect; any other key equivalent is ignored here.
    if (keyEquivalent == "\r") element = element.keyboardShortcut(KeyboardShortcut::defaultAction());
    if (keyEquivalent == "\x1b") element = element.keyboardShortcut(KeyboardShortcut::cancelAction());
    return element.accessibilityIdentifier(identifier);
}

// Each run becomes a Text of its own, stacked without spacing in one scroll view. The font is
// asked for per run, while textColor, when set, applies to all of them.
Element TextView::content() const {
    std::vector<Element> runs;
    for (const auto& run : textStorage.runs()) {
        Element text = Text(textStorage.string().substr(run.range.location, run.range.length)).lineLimit(std::nullopt);
        if (fontOfAttributes) text = text.font(fontOfAttributes(run.attributes));
        if (textColor) text = text.foregroundStyle(*textColor);
        runs.push_back(std::move(text));
    }
    // Drawn as text, which takes no typing: an editable view would need the text field's editor.
    return ScrollView(VStack(std::move(runs), 0, HorizontalAlignment::leading)).accessibilityIdentifier(identifier);
}

Result<InterfaceObjects> InterfaceObjects::fromJSON(const std::string& text) {
    auto decoded = json::decode(text);
    if (!decoded) return decoded.error();
    const auto* file = decoded->asDictionary();
    if (!file) return interfaceFileError("not an object");
    InterfaceObjects objects;
    auto content = std::make_shared<InterfaceContentView>();
    // Without a "window" object the identifier stays empty and the content frame keeps its
    // default.
    if (auto window = file->find("window"); window != file->end() && window->second.asDictionary()) {
        const auto& w = *window->second.asDictionary();
        objects.windowIdentifier = interfaceString(w, "identifier");
        content->frame = {0, 0, interfaceNumber(w, "width"), interfaceNumber(w, "height")};
    }
    if (auto views = file->find("views"); views != file->end() && views->second.asArray()) {
        for (const auto& item : *views->second.asArray()) {
            const auto* v = item.asDictionary();
            if (!v) return interfaceFileError("a view is not an object");
            const std::string kind = interfaceString(*v, "class");
            std::shared_ptr<InterfaceView> view;
            if (kind == "Button") {
                auto button = std::make_shared<ButtonView>();
                button->title = interfaceString(*v, "title");
                button->keyEquivalent = interfaceString(*v, "keyEquivalent");
                button->action = interfaceString(*v, "action");
                view = button;
            } else if (kind == "TextView") {
                view = std::make_shared<TextView>();
            } else {
                return interfaceFileError("unknown class \"" + kind + "\"");
            }
            view->identifier = interfaceString(*v, "identifier");
            // The identifier is the key that constraints and outlets look views up by, so an empty
            // or repeated one is refused.
            if (view->identifier.empty() || objects.views.count(view->identifier)) return interfaceFileError("a view without an identifier of its own");
            // Anything but an array of exactly four leaves the default frame; an element that is
            // no number counts as 0.
            if (auto found = v->find("frame"); found != v->end() && found->second.asArray() && found->second.asArray()->size() == 4) {
                const auto& f = *found->second.asArray();
                view->frame = {f[0].asDouble().value_or(0), f[1].asDouble().value_or(0), f[2].asDouble().value_or(0), f[3].asDouble().value_or(0)};
            }
            view->translatesAutoresizingMaskIntoConstraints = false;
            // The content view becomes the owner here. The table below holds a weak pointer only,
            // so the view would expire at the end of this pass without it.
            content->addSubview(view);
            objects.views[view->identifier] = view;
        }
    }
    if (auto constraints = file->find("constraints"); constraints != file->end() && constraints->second.asArray()) {
        for (const auto& item : *constraints->second.asArray()) {
            const auto* c = item.asDictionary();
            if (!c) return interfaceFileError("a constraint is not an object");
            auto constraint = std::make_shared<InterfaceLayoutConstraint>();
            constraint->identifier = interfaceString(*c, "identifier");
            auto item1 = objects.views.find(interfaceString(*c, "first"));
            const std::string second = interfaceString(*c, "second");
            auto item2 = objects.views.find(second);
            auto a1 = interfaceAttribute(interfaceString(*c, "firstAttribute")), a2 = interfaceAttribute(interfaceString(*c, "secondAttribute"));
            // "second" may be absent or empty, which means the content view, but a name that is
            // given must exist. "first" always has to name a view, so the content view cannot be
            // the first item.
            if (constraint->identifier.empty() || item1 == objects.views.end() || (!second.empty() && item2 == objects.views.end()) || !a1 || !a2)
                return interfaceFileError("constraint \"" + constraint->identifier + "\"");
            const std::string relation = interfaceString(*c, "relation");
            // An absent or unknown relation falls through to equal.
            constraint->constraint = {item1->second.lock().get(), *a1,
                                      relation == "lessThanOrEqual"      ? LayoutRelation::lessThanOrEqual
                                      : relation == "greaterThanOrEqual" ? LayoutRelation::greaterThanOrEqual
                                                                         : LayoutRelation::equal,
                                      second.empty() ? static_cast<const void*>(content.get()) : item2->second.lock().get(), *a2,
                                      interfaceNumber(*c, "multiplier", 1), interfaceNumber(*c, "constant")};
            if (auto active = c->find("active"); active != c->end()) constraint->active = active->second.asBool().value_or(true);
            // This is a copy of the values as loaded. Drawing reads the shared object in
            // `placing`, so later changes belong on that one.
            content->constraints.push_back(constraint->constraint);
            content->placing.push_back(constraint);
            objects.constraints[constraint->identifier] = constraint;
        }
    }
    if (auto outlets = file->find("outlets"); outlets != file->end() && outlets->second.asDictionary()) {
        for (const auto& [name, target] : *outlets->second.asDictionary()) {
            const auto* identifier = target.asString();
            // Checked here so that window() can look the identifier up without handling a miss.
            if (!identifier || (!objects.views.count(*identifier) && !objects.constraints.count(*identifier)))
                return interfaceFileError("outlet \"" + name + "\"");
            objects.outlets[name] = *identifier;
        }
    }
    objects.contentView = content;
    return objects;
}

// A failed load leaves objects_ empty, so the next call tries again; the reason for the failure is
// dropped and the caller sees only null.
std::shared_ptr<View> WindowController::window() {
    if (objects_) return objects_->contentView;
    if (!bundle_) return nullptr;
    auto data = bundle_->dataForResource(windowNibName(), "interface");
    if (!data) return nullptr;
    auto objects = InterfaceObjects::fromJSON(std::string(data->begin(), data->end()));
    if (!objects) return nullptr;
    // Stored before anything is connected, so a setOutlet or awakeFromNib override that calls
    // window() gets the content view back instead of starting a second load.
    objects_ = std::move(*objects);
    // Weak because the controller owns the buttons through objects_, and a strong pointer in
    // sendAction would keep both alive forever. A controller not owned by a shared_ptr gives an
    // empty pointer here, and its clicks go nowhere.
    std::weak_ptr<WindowController> weak = weak_from_this();
    for (const auto& [identifier, view] : objects_->views)
        if (auto button = std::dynamic_pointer_cast<ButtonView>(view.lock()); button && !button->action.empty())
            button->sendAction = [weak](ButtonView& sender) {
                if (auto self = weak.lock()) self->performAction(sender.action, sender);
            };
    for (const auto& [name, identifier] : objects_->outlets) {
        // Views are looked up first, so an identifier shared by a view and a constraint connects
        // the view.
        if (auto view = objects_->views.find(identifier); view != objects_->views.end()) setOutlet(name, view->second.lock());
        else setOutlet(name, objects_->constraints.at(identifier).lock());
    }
    awakeFromNib();
    return objects_->contentView;
}

bool WindowController::beginSheet(std::string parentWindow, std::function<void(int)> didEnd) {
    auto content = window();
    // Tested before any member is replaced, so a refused second call leaves the running sheet's
    // didEnd_ and code alone.
    if (!content || (sheet_ && sheet_->isShown())) return false;
    std::weak_ptr<View> weakContent = content;
    sheet_ = SheetWindow::make(content->content().accessibilityIdentifier(windowIdentifier()));
    didEnd_ = std::move(didEnd);
    // Clears the code of an earlier round. Without this, a sheet ended with 1 and then shown again
    // and closed by the person would report 1 instead of 0.
    endingCode_.reset();
    std::weak_ptr<WindowController> weak = weak_from_this();
    return sheet_->beginSheet(std::move(parentWindow), [weak] {
        auto self = weak.lock();
        if (!self) return;
        const int code = self->endingCode_.value_or(0);
        self->lastReturnCode_ = code;
        // Emptied before the call, so the handler runs once and may itself begin a new sheet
        // without its new didEnd_ being wiped afterwards.
        if (auto done = std::exchange(self->didEnd_, nullptr)) done(code);
    });
}

void WindowController::endSheet(int returnCode) {
    // Set before the sheet is told to end, because the end callback reads the code from here.
    endingCode_ = returnCode;
    if (sheet_ && sheet_->isShown()) return sheet_->endSheet();
    // Not shown as a sheet (drawn in place by its owner): the code is the answer all the same.
    lastReturnCode_ = returnCode;
    // With no handler waiting, recording the code is all that happens.
    if (auto done = std::exchange(didEnd_, nullptr)) done(returnCode);
}

}  // namespace outside::ui
