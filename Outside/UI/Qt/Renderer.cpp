#include "Outside/UI/Qt/Renderer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <unordered_map>
#include <unordered_set>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pressing.h"

namespace outside::ui::qt {

// --- Symbols ------------------------------------------------------------------------------

std::string themeIconName(const std::string& symbol) {
    static const std::unordered_map<std::string, std::string> names = {
        {"doc.on.doc", "edit-copy"},           {"plus", "list-add"},
        {"plus.circle", "list-add"},           {"minus", "list-remove"},
        {"trash", "user-trash"},               {"magnifyingglass", "edit-find"},
        {"gear", "preferences-system"},        {"gearshape", "preferences-system"},
        {"key", "dialog-password"},            {"key.fill", "dialog-password"},
        {"key.dots.fill", "dialog-password"},  {"person.badge.key.fill", "dialog-password"},
        {"lock", "changes-prevent"},           {"lock.fill", "changes-prevent"},
        {"lock.open", "changes-allow"},        {"info.circle", "dialog-information"},
        {"exclamationmark.triangle", "dialog-warning"}, {"exclamationmark.triangle.fill", "dialog-warning"},
        {"xmark", "window-close"},             {"xmark.circle", "window-close"},
        {"checkmark", "object-select"},        {"folder", "folder"},
        {"folder.badge.plus", "folder-new"},   {"folder.badge.person.crop", "folder-publicshare"},
        {"star", "starred"},
        {"star.fill", "starred"},              {"globe", "web-browser"},
        {"wifi", "network-wireless"},          {"person", "avatar-default"},
        {"person.2", "system-users"},          {"clock", "document-open-recent"},
        {"arrow.clockwise", "view-refresh"},   {"square.and.arrow.up", "document-send"},
        {"square.and.arrow.down", "document-save"}, {"textformat.size", "zoom-in"},
        {"eye", "view-reveal"},                {"eye.slash", "view-conceal"},
        {"sidebar.left", "view-sidebar"},      {"info", "dialog-information"},
        {"desktopcomputer.and.arrow.down", "computer"}, {"envelope", "mail-unread"},
    };
    auto it = names.find(symbol);
    if (it != names.end()) return it->second;
    std::string fallback = symbol;
    for (char& c : fallback)
        if (c == '.') c = '-';
    return fallback;
}

QIcon iconForSymbol(const std::string& symbol) {
    if (symbol.empty()) return {};
    if (symbol.rfind("file:", 0) == 0) return QIcon(QString::fromStdString(symbol.substr(5)));  // an image file found by a view
    if (symbol.rfind("app:", 0) == 0) {
        // An application's icon: the theme's icon named after the application, else a generic one.
        iconForSymbol("gear");  // makes sure the theme is set up
        const QString id = QString::fromStdString(symbol.substr(4));
        for (const QString& candidate : {id, id.section('.', -1).toLower(), QString("application-x-executable")})
            if (QIcon::hasThemeIcon(candidate)) return QIcon::fromTheme(candidate);
        return {};
    }
    static const bool themeReady = [] {
        // Platforms without a desktop theme (offscreen, minimal) search nothing by default:
        // look where freedesktop icon themes are installed.
        QStringList paths = QIcon::themeSearchPaths();
        QByteArray dirs = qgetenv("XDG_DATA_DIRS");
        if (dirs.isEmpty()) dirs = "/usr/local/share:/usr/share";
        for (const QByteArray& d : dirs.split(':'))
            if (!d.isEmpty() && !paths.contains(QString::fromLocal8Bit(d) + "/icons")) paths << QString::fromLocal8Bit(d) + "/icons";
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
        return true;
    }();
    (void)themeReady;
    const QString name = QString::fromStdString(themeIconName(symbol));
    for (const QString& candidate : {name, name + "-symbolic"})
        if (QIcon::hasThemeIcon(candidate)) return QIcon::fromTheme(candidate);
    return {};
}

QKeySequence keySequenceFor(const KeyboardShortcut& s) {
    int mods = 0;
    if (int(s.modifiers) & int(EventModifiers::command)) mods |= Qt::CTRL;
    if (int(s.modifiers) & int(EventModifiers::shift)) mods |= Qt::SHIFT;
    if (int(s.modifiers) & int(EventModifiers::option)) mods |= Qt::ALT;
    if (int(s.modifiers) & int(EventModifiers::control)) mods |= Qt::META;
    QString key;
    if (s.key == "return") key = "Return";
    else if (s.key == "escape") key = "Esc";
    else if (s.key == "delete") key = "Backspace";
    else key = QString::fromStdString(s.key).toUpper();
    QKeySequence base(key);
    if (base.isEmpty()) return {};
    return QKeySequence(base[0].key() | Qt::KeyboardModifiers(mods));
}

namespace {

bool transparent(Kind k) { return k == Kind::view || k == Kind::group || k == Kind::forEach || k == Kind::timeline; }

QString qs(const std::string& s) { return QString::fromStdString(s); }

QColor colorOf(const Color& c, const QPalette& palette) {
    switch (c.kind) {
    case Color::Kind::primary: return palette.color(QPalette::WindowText);
    case Color::Kind::secondary: return QColor(0x80, 0x80, 0x80);
    case Color::Kind::tertiary: return QColor(0xb0, 0xb0, 0xb0);
    case Color::Kind::accent:
    case Color::Kind::blue: return QColor(0x00, 0x7a, 0xff);
    case Color::Kind::red: return QColor(0xff, 0x3b, 0x30);
    case Color::Kind::green: return QColor(0x34, 0xc7, 0x59);
    case Color::Kind::orange: return QColor(0xff, 0x95, 0x00);
    case Color::Kind::yellow: return QColor(0xff, 0xcc, 0x00);
    case Color::Kind::gray: return QColor(0x8e, 0x8e, 0x93);
    case Color::Kind::white: return Qt::white;
    case Color::Kind::black: return Qt::black;
    case Color::Kind::clear: return Qt::transparent;
    case Color::Kind::custom: return QColor((c.rgba >> 24) & 0xff, (c.rgba >> 16) & 0xff, (c.rgba >> 8) & 0xff, c.rgba & 0xff);
    }
    return palette.color(QPalette::WindowText);
}

// Text styles scale the desktop's own body size, as their point sizes relate to a 13 point body.
QFont fontOf(const Font& f, QFont base) {
    static const double sizes[] = {26, 22, 17, 15, 13, 11, 13, 12, 10, 10, 9};
    const double body = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    base.setPointSizeF(f.size > 0 ? f.size : body * sizes[std::size_t(f.style)] / 13.0);
    QFont::Weight w = QFont::Normal;
    if (f.style == Font::Style::headline || f.weight == Font::Weight::bold) w = QFont::Bold;
    else if (f.weight == Font::Weight::semibold) w = QFont::DemiBold;
    else if (f.weight == Font::Weight::medium) w = QFont::Medium;
    base.setWeight(w);
    if (f.monospaced) base.setFamily("monospace");
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // The registry's features as OpenType tags; older Qt versions cannot ask for them, and
    // the text then draws with the font's defaults.
    for (const auto& feature : f.featureSettings) {
        if (feature.type == 6 && feature.selector == 0) base.setFeature(QFont::Tag("tnum"), 1);
        if (feature.type == 35 && feature.selector == 12) base.setFeature(QFont::Tag("ss06"), 1);
    }
#endif
    return base;
}

// Forwards pointer enter/leave and clicks of a widget to the node's hover and tap actions.
class PointerFilter final : public QObject {
public:
    PointerFilter(QObject* parent, std::function<void(bool)> hover, std::function<void()> tap)
        : QObject(parent), hover_(std::move(hover)), tap_(std::move(tap)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (hover_ && e->type() == QEvent::Enter) hover_(true);
        if (hover_ && e->type() == QEvent::Leave) hover_(false);
        if (tap_ && e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            tap_();
        return false;
    }

private:
    std::function<void(bool)> hover_;
    std::function<void()> tap_;
};

// Tells the graph when a field takes the keyboard focus, so `.focused` bindings and
// focused values follow the desktop's focus.
class FocusFilter final : public QObject {
public:
    FocusFilter(QObject* parent, std::function<void(bool)> changed) : QObject(parent), changed_(std::move(changed)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) changed_(true);
        if (e->type() == QEvent::FocusOut) changed_(false);
        return false;
    }

private:
    std::function<void(bool)> changed_;
};

// A list row: draws its selection and selects on click.
class RowFrame final : public QFrame {
public:
    std::function<void(bool extend)> onSelect;
    RowFrame() { setObjectName("Row"); }
    void setSelected(bool on) {
        if (on == selected_) return;
        selected_ = on;
        setStyleSheet(on ? QString("QFrame#Row { background: %1; border-radius: 4px; }")
                               .arg(palette().color(QPalette::Highlight).lighter(170).name())
                         : QString());
    }
    bool isSelected() const { return selected_; }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (onSelect && e->button() == Qt::LeftButton) onSelect(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        QFrame::mousePressEvent(e);
    }

private:
    bool selected_ = false;
};

}  // namespace


struct Renderer::Impl {
    struct Entry {
        QPointer<QWidget> widget;   // what the parent places
        QPointer<QWidget> body;     // the node's own widget (== widget unless decorated)
        QPointer<QWidget> content;  // the widget whose layout holds the children
        QPointer<QWidget> toolbar;  // decorated: the row of toolbar items
        QPointer<QLineEdit> search; // decorated: the search field
        QPointer<QDialog> dialog;   // presentations
        std::weak_ptr<Node> node;
        Kind kind = Kind::empty;
        bool decorated = false;
        bool visited = false;
        bool hooked = false;        // pointer filter and context menu connected
        std::vector<QWidget*> placed;         // in the content layout, in order
        std::vector<QWidget*> toolbarPlaced;  // in the toolbar row, in order
    };
    struct Placed {
        Node* node;
        QWidget* widget;
    };
    // Extra entries per node live under the node's serial with a high bit set.
    static constexpr std::uint64_t rowBit = 1ull << 63, columnBit = 1ull << 62, dialogBit = 1ull << 61;

    ViewGraph& graph;
    QPointer<QWidget> root;
    QVBoxLayout* rootLayout = nullptr;
    std::vector<QWidget*> rootPlaced;
    std::unordered_map<std::uint64_t, Entry> entries;
    std::vector<std::uint64_t> dialogs;
    bool scheduled = false;
    bool dying = false;

    Impl(ViewGraph& g, QWidget* parent) : graph(g) {
        root = new QWidget(parent);
        rootLayout = new QVBoxLayout(root);
        rootLayout->setContentsMargins(0, 0, 0, 0);
        rootLayout->setSpacing(0);
        graph.setUpdateRequestHandler([this] { schedule(); });
    }
    // The widgets go with the renderer: their filters and signal handlers call into it, and
    // focus changes while widgets are torn down would otherwise reach it after it is gone.
    ~Impl() {
        dying = true;
        graph.setUpdateRequestHandler({});
        for (auto& [serial, e] : entries)
            if (e.dialog) delete e.dialog.data();
        delete root.data();
    }

    NodeRef ref(std::uint64_t serial) {
        auto it = entries.find(serial);
        if (it == entries.end()) return {};
        return NodeRef(&graph, it->second.node.lock());
    }

    // Acts on the node behind a widget from the event loop: the widget that delivered the
    // event may be replaced by the render that follows.
    template <class F>
    void act(std::uint64_t serial, F f) {
        if (dying || !root) return;
        QTimer::singleShot(0, root, [this, serial, f] {
            if (NodeRef r = ref(serial)) f(r);
            schedule();
        });
    }

    void schedule() {
        if (scheduled || dying || !root) return;
        scheduled = true;
        QTimer::singleShot(0, root, [this] {
            scheduled = false;
            render();
        });
    }

    void render() {
        graph.update();
        for (auto& [serial, e] : entries) e.visited = false;
        std::vector<Placed> top;
        if (graph.root()) place(*graph.root(), top);
        sync(rootLayout, rootPlaced, widgetsOf(top));
        dialogs.clear();
        if (graph.root()) presentations(*graph.root());
        sweep();
    }

    static std::vector<QWidget*> widgetsOf(const std::vector<Placed>& placed) {
        std::vector<QWidget*> out;
        out.reserve(placed.size());
        for (const auto& p : placed) out.push_back(p.widget);
        return out;
    }

    Entry& touch(Node& n, std::uint64_t key) {
        Entry& e = entries[key];
        e.node = n.self();
        e.visited = true;
        return e;
    }

    // The widgets standing for `n` (transparent nodes give their content's).
    void place(Node& n, std::vector<Placed>& out) {
        if (transparent(n.kind) && !needsOwnWidget(n)) {
            touch(n, n.serial);
            for (auto& c : n.children) place(*c, out);
            return;
        }
        if (QWidget* w = build(n)) out.push_back({&n, w});
    }

    // One widget for a node, wrapping several in a column when it flattens to more.
    QWidget* single(Node& n, std::uint64_t key) {
        std::vector<Placed> parts;
        place(n, parts);
        if (parts.size() == 1) return parts.front().widget;
        Entry& e = touch(n, key);
        if (!e.widget) {
            e.widget = e.body = e.content = new QWidget;
            auto* l = new QVBoxLayout(e.widget);
            l->setContentsMargins(0, 0, 0, 0);
        }
        sync(e.content->layout(), e.placed, widgetsOf(parts));
        return e.widget;
    }

    static bool needsOwnWidget(const Node& n) {
        for (const Modifier& m : n.modifiers())
            switch (m.kind) {
            case ModKind::toolbar: case ModKind::searchable: case ModKind::contextMenu: case ModKind::hover:
            case ModKind::tap: case ModKind::padding: case ModKind::frame: case ModKind::hidden:
            case ModKind::accessibilityIdentifier: case ModKind::background: case ModKind::help: case ModKind::opacity:
            case ModKind::swipeActions:
                return true;
            default: break;
            }
        return false;
    }

    static bool isDecorated(const Node& n) { return n.attachment(Slot::toolbar) || n.modifier(ModKind::searchable); }

    QWidget* build(Node& n) {
        Entry& e = touch(n, n.serial);
        const bool decorated = isDecorated(n);
        if (!e.widget || e.kind != n.kind || e.decorated != decorated) {
            if (e.widget) {
                e.widget->hide();
                e.widget->deleteLater();
            }
            std::weak_ptr<Node> node = e.node;
            e = Entry{};
            e.node = node;
            e.visited = true;
            e.kind = n.kind;
            e.decorated = decorated;
            create(n, e);
            if (decorated) {
                e.widget = new QWidget;
                e.widget->setSizePolicy(e.body->sizePolicy());
                auto* l = new QVBoxLayout(e.widget);
                l->setContentsMargins(0, 0, 0, 0);
                e.toolbar = new QWidget;
                auto* tl = new QHBoxLayout(e.toolbar);
                tl->setContentsMargins(6, 4, 6, 4);
                tl->addStretch(1);
                l->addWidget(e.toolbar);
                if (const Modifier* m = n.modifier(ModKind::searchable)) {
                    e.search = new QLineEdit;
                    e.search->setClearButtonEnabled(true);
                    e.search->setObjectName("SearchField");
                    const std::uint64_t serial = n.serial;
                    QObject::connect(e.search, &QLineEdit::textEdited, e.search, [this, serial](const QString& t) {
                        if (NodeRef r = ref(serial))
                            if (const Modifier* sm = r->modifier(ModKind::searchable)) {
                                sm->as<SearchOptions>().text.set(t.toStdString());
                                graph.update();
                            }
                        schedule();
                    });
                    (void)m;
                    e.search->installEventFilter(new FocusFilter(e.search, [this, serial](bool in) {
                        act(serial, [in](NodeRef& r) {
                            if (const Modifier* sm = r->modifier(ModKind::searchable))
                                if (sm->as<SearchOptions>().isFocused) sm->as<SearchOptions>().isFocused->set(in);
                        });
                    }));
                    l->addWidget(e.search);
                }
                l->addWidget(e.body, 1);
            } else {
                e.widget = e.body;
            }
        }
        fill(n, e);
        if (decorated) decorate(n, e);
        applyCommon(n, e);
        return e.widget;
    }

    void create(Node& n, Entry& e);
    void fill(Node& n, Entry& e);
    void decorate(Node& n, Entry& e);
    void applyCommon(Node& n, Entry& e);
    QWidget* row(Node& row, QWidget* inner, Node& list);
    void sync(QLayout* layout, std::vector<QWidget*>& placed, const std::vector<QWidget*>& wanted);
    void presentations(Node& n);
    void present(Node& holder, const Node::Attachment& a);
    void sweep();
    void showContextMenu(std::uint64_t serial, QWidget* w, const QPoint& at);
    void addMenuItems(QMenu* menu, const std::vector<std::shared_ptr<Node>>& items);
    void collectRows(Node& n, Node& list, std::vector<QWidget*>& out);
};

void Renderer::Impl::create(Node& n, Entry& e) {
    const std::uint64_t serial = n.serial;
    auto box = [&](bool horizontal) {
        auto* w = new QWidget;
        QBoxLayout* l = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(w)) : new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        if (n.element && n.element->spacing) l->setSpacing(int(*n.element->spacing));
        e.body = e.content = w;
    };
    switch (n.kind) {
    case Kind::text: {
        auto* l = new QLabel;
        l->setTextInteractionFlags(Qt::NoTextInteraction);
        e.body = l;
        break;
    }
    case Kind::image: e.body = new QLabel; break;
    case Kind::label: {
        auto* b = new QToolButton;
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        e.body = b;
        break;
    }
    case Kind::button:
    case Kind::link: {
        auto* b = new QPushButton;
        if (n.kind == Kind::link) b->setFlat(true);
        QObject::connect(b, &QPushButton::clicked, b, [this, serial] { act(serial, [](NodeRef& r) { r.press(); }); });
        // Holding the mouse down on a button and letting it go, for views that show it.
        QObject::connect(b, &QPushButton::pressed, b, [this, serial] { act(serial, [](NodeRef& r) { setPressing(r, true); }); });
        QObject::connect(b, &QPushButton::released, b, [this, serial] { act(serial, [](NodeRef& r) { setPressing(r, false); }); });
        e.body = b;
        break;
    }
    case Kind::toggle: {
        auto* c = new QCheckBox;
        QObject::connect(c, &QCheckBox::clicked, c, [this, serial] { act(serial, [](NodeRef& r) { r.toggle(); }); });
        e.body = c;
        break;
    }
    case Kind::picker: {
        auto* c = new QComboBox;
        QObject::connect(c, &QComboBox::activated, c, [this, serial](int index) {
            act(serial, [index](NodeRef& r) {
                auto options = r.children();
                if (index >= 0 && std::size_t(index) < options.size()) r.choose(options[std::size_t(index)]->tag());
            });
        });
        e.body = c;
        break;
    }
    case Kind::menu: {
        auto* b = new QToolButton;
        b->setPopupMode(QToolButton::InstantPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        auto* menu = new QMenu(b);
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, serial, menu] {
            menu->clear();
            if (NodeRef r = ref(serial)) addMenuItems(menu, r->children);
        });
        b->setMenu(menu);
        e.body = b;
        break;
    }
    case Kind::textField:
    case Kind::secureField: {
        auto* f = new QLineEdit;
        if (n.kind == Kind::secureField) f->setEchoMode(QLineEdit::Password);
        QObject::connect(f, &QLineEdit::textEdited, f, [this, serial](const QString& t) {
            // Typing writes through at once so the field and its binding never disagree.
            if (NodeRef r = ref(serial)) r.type(t.toStdString());
            schedule();
        });
        QObject::connect(f, &QLineEdit::returnPressed, f, [this, serial] { act(serial, [](NodeRef& r) { r.submit(); }); });
        f->installEventFilter(new FocusFilter(f, [this, serial](bool in) {
            if (in) act(serial, [](NodeRef& r) { r.focus(); });
        }));
        e.body = f;
        break;
    }
    case Kind::progress: {
        auto* p = new QProgressBar;
        p->setTextVisible(false);
        e.body = p;
        break;
    }
    case Kind::spacer: {
        auto* s = new QWidget;
        s->setObjectName("Spacer");
        // A spacer grows along its stack only.
        const bool inRow = n.parent && (n.parent->kind == Kind::hstack || n.parent->kind == Kind::gridRow);
        s->setSizePolicy(inRow ? QSizePolicy::Expanding : QSizePolicy::Minimum,
                         inRow ? QSizePolicy::Minimum : QSizePolicy::Expanding);
        e.body = s;
        break;
    }
    case Kind::divider: {
        auto* f = new QFrame;
        f->setFrameShape(n.parent && n.parent->kind == Kind::hstack ? QFrame::VLine : QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        e.body = f;
        break;
    }
    case Kind::hstack:
    case Kind::gridRow: box(true); break;
    case Kind::labeledContent: {
        box(true);
        break;
    }
    case Kind::list:
    case Kind::scrollView: {
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFrameShape(n.kind == Kind::list ? QFrame::StyledPanel : QFrame::NoFrame);
        auto* inner = new QWidget;
        auto* l = new QVBoxLayout(inner);
        l->setContentsMargins(n.kind == Kind::list ? 4 : 0, 4, 4, 4);
        l->setSpacing(n.kind == Kind::list ? 0 : 6);
        l->setAlignment(Qt::AlignTop);
        if (n.kind == Kind::list) {
            inner->setAutoFillBackground(true);
            inner->setBackgroundRole(QPalette::Base);
        }
        area->setWidget(inner);
        e.body = area;
        e.content = inner;
        break;
    }
    case Kind::splitView: {
        auto* s = new QSplitter(Qt::Horizontal);
        s->setChildrenCollapsible(false);
        s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Dragging a column shut (or open again) is the split view's own control for which
        // columns are shown; the visibility binding hears of it.
        QObject::connect(s, &QSplitter::splitterMoved, s, [this, serial, s](int, int) {
            const QList<int> sizes = s->sizes();
            act(serial, [sizes](NodeRef& r) {
                if (!r.columnVisibility()) return;
                const bool sidebarShut = !sizes.isEmpty() && sizes.front() == 0;
                const bool contentShut = sizes.size() > 2 && sizes.at(1) == 0;
                auto visibility = NavigationSplitViewVisibility::all;
                if (sidebarShut && (contentShut || sizes.size() == 2)) visibility = NavigationSplitViewVisibility::detailOnly;
                else if (sidebarShut) visibility = NavigationSplitViewVisibility::doubleColumn;
                if (r.columnVisibility() != visibility) r.setColumnVisibility(visibility);
            });
        });
        e.body = e.content = s;
        break;
    }
    case Kind::contentUnavailable: {
        box(false);
        static_cast<QBoxLayout*>(e.content->layout())->setAlignment(Qt::AlignCenter);
        break;
    }
    default: box(false); break;  // stacks, forms, sections, grids, navigation stacks, wrappers
    }
    if (!e.content) e.content = e.body;
}

// The style hint of that name set on the node itself (not inherited), when of type T.
template <class T>
static const T* ownStyle(const Node& n, const char* name) {
    const auto& mods = n.modifiers();
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        if (it->kind == ModKind::style && std::string_view(it->as<StyleHint>().name) == name) return it->as<StyleHint>().value.get<T>();
    return nullptr;
}

// Every text of a control's label, in order, one per line.
static std::string allTexts(const Node& n) {
    std::string out;
    auto add = [&out](const std::string& t) {
        if (t.empty()) return;
        if (!out.empty()) out += '\n';
        out += t;
    };
    std::function<void(const Node&)> walk = [&](const Node& node) {
        if ((node.kind == Kind::text || node.kind == Kind::label) && !node.text.empty()) {
            add(node.text);
            return;
        }
        if (const Node::Attachment* a = node.attachment(Slot::label))
            for (const auto& c : a->nodes) walk(*c);
        for (const auto& c : node.children) walk(*c);
    };
    walk(n);
    return out;
}

void Renderer::Impl::fill(Node& n, Entry& e) {
    const QString text = qs(n.text);
    switch (n.kind) {
    case Kind::text: {
        auto* l = static_cast<QLabel*>(e.body.data());
        if (l->text() != text) l->setText(text);
        // Texts wrap when a view lets them take several lines; by default they keep to one,
        // which keeps the widgets' sizes stable in Qt's layouts.
        bool wraps = false;
        for (const Node* a = &n; a; a = a->parent)
            if (const Modifier* m = a->modifier(ModKind::lineLimit)) {
                const auto limit = m->as<std::optional<int>>();
                wraps = !limit || *limit > 1;
                break;
            }
        l->setWordWrap(wraps);
        return;
    }
    case Kind::image: {
        auto* l = static_cast<QLabel*>(e.body.data());
        QIcon icon = iconForSymbol(n.symbol());
        l->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(16, 16));
        if (icon.isNull()) l->setText(QString::fromUtf8("\u25A1"));
        return;
    }
    case Kind::label: {
        auto* b = static_cast<QToolButton*>(e.body.data());
        b->setText(text);
        b->setIcon(iconForSymbol(n.symbol()));
        return;
    }
    case Kind::button:
    case Kind::link: {
        auto* b = static_cast<QPushButton*>(e.body.data());
        // A label made of several texts (a tile's count and title) shows them all, a line each.
        const std::string all = allTexts(n);
        const QString shown = all.empty() ? text : qs(all);
        if (b->text() != shown) b->setText(shown);
        // A button that says it is selected (a sidebar tile) is drawn pressed in.
        const std::string* traits = ownStyle<std::string>(n, "accessibilityTraits");
        const bool selected = traits && traits->find("selected") != std::string::npos;
        b->setCheckable(selected || b->isChecked());
        b->setChecked(selected);
        if (const Modifier* m = n.modifier(ModKind::shortcut)) b->setShortcut(keySequenceFor(m->as<KeyboardShortcut>()));
        b->setIcon(iconForSymbol(n.symbol()));
        if (n.control() && n.control()->role == ButtonRole::destructive) {
            QPalette p = b->palette();
            p.setColor(QPalette::ButtonText, QColor(0xff, 0x3b, 0x30));
            b->setPalette(p);
        }
        return;
    }
    case Kind::toggle: {
        auto* c = static_cast<QCheckBox*>(e.body.data());
        c->setText(text);
        c->setChecked(NodeRef(&graph, n.self()).isOn());
        return;
    }
    case Kind::picker: {
        auto* c = static_cast<QComboBox*>(e.body.data());
        QStringList items;
        int current = -1;
        AnyTag selected = n.control() && n.control()->selection ? n.control()->selection->get() : AnyTag();
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            items << qs(n.children[i]->firstText());
            if (n.children[i]->tag() == selected) current = int(i);
        }
        QStringList have;
        for (int i = 0; i < c->count(); ++i) have << c->itemText(i);
        if (have != items) {
            c->clear();
            c->addItems(items);
        }
        if (c->currentIndex() != current) c->setCurrentIndex(current);
        return;
    }
    case Kind::menu: {
        auto* b = static_cast<QToolButton*>(e.body.data());
        b->setText(text);
        b->setIcon(iconForSymbol(n.symbol()));
        return;
    }
    case Kind::textField:
    case Kind::secureField: {
        auto* f = static_cast<QLineEdit*>(e.body.data());
        const QString value = qs(NodeRef(&graph, n.self()).fieldValue());
        if (f->text() != value) f->setText(value);
        f->setPlaceholderText(text);
        if (graph.focusedNode().get() == &n && !f->hasFocus()) f->setFocus();
        return;
    }
    case Kind::progress: {
        auto* p = static_cast<QProgressBar*>(e.body.data());
        auto value = n.control() ? n.control()->progressValue : std::nullopt;
        if (value) {
            p->setRange(0, 1000);
            p->setValue(int(*value * 1000));
        } else {
            p->setRange(0, 0);
        }
        return;
    }
    case Kind::spacer:
    case Kind::divider: return;
    case Kind::splitView: {
        auto* s = static_cast<QSplitter*>(e.body.data());
        std::vector<QWidget*> columns;
        for (auto& c : n.children) columns.push_back(single(*c, c->serial | columnBit));
        if (columns != e.placed) {
            for (std::size_t i = 0; i < columns.size(); ++i) s->insertWidget(int(i), columns[i]);
            const bool first = e.placed.empty();
            e.placed = columns;
            if (first) {
                QList<int> sizes;
                for (auto& c : n.children) {
                    auto f = c->frame();
                    sizes << int(f && f->idealWidth ? *f->idealWidth : 300);
                }
                s->setSizes(sizes);
            }
        }
        if (const ControlData* c = n.control(); c && c->columnVisibility && !columns.empty()) {
            // Columns before the detail one that the visibility hides are shut (size 0), so
            // the user can drag them open again; the detail column always stays.
            const auto visibility = c->columnVisibility->get();
            std::size_t shut = 0;
            if (visibility == NavigationSplitViewVisibility::detailOnly) shut = columns.size() - 1;
            else if (visibility == NavigationSplitViewVisibility::doubleColumn && columns.size() > 2) shut = 1;
            QList<int> sizes = s->sizes();
            bool differs = false;
            for (std::size_t i = 0; i < columns.size() && int(i) < sizes.size(); ++i) {
                const bool wantShut = i < shut;
                if (i + 1 < columns.size()) s->setCollapsible(int(i), true);
                if (wantShut == (sizes[int(i)] == 0)) continue;
                differs = true;
                if (wantShut) {
                    sizes[int(i)] = 0;
                } else {
                    auto f = n.children[i]->frame();
                    sizes[int(i)] = int(f && f->idealWidth ? *f->idealWidth : 300);
                }
            }
            if (differs) s->setSizes(sizes);
        }
        return;
    }
    default: break;
    }

    // Containers: label or header first, then the content, then footer or description.
    std::vector<QWidget*> wanted;
    auto slotWidgets = [&](Slot slot) {
        if (const Node::Attachment* a = n.attachment(slot)) {
            std::vector<Placed> parts;
            for (auto& c : a->nodes) place(*c, parts);
            for (auto& p : parts) wanted.push_back(p.widget);
        }
    };
    if (n.kind == Kind::labeledContent) {
        slotWidgets(Slot::label);
        if (!wanted.empty()) wanted.front()->setMinimumWidth(110);
        std::vector<Placed> parts;
        for (auto& c : n.children) place(*c, parts);
        for (auto& p : parts) wanted.push_back(p.widget);
        static_cast<QBoxLayout*>(e.content->layout())->setSpacing(12);
    } else if (n.kind == Kind::list) {
        for (auto& c : n.children) collectRows(*c, n, wanted);
    } else if (n.kind == Kind::navigationStack) {
        // Only the top level is on screen; the levels below keep their widgets for when the
        // user goes back, but take no room.
        std::vector<Node*> levels;
        for (auto& c : n.children) {
            if (c->kind == Kind::forEach) {
                for (auto& l : c->children) levels.push_back(l.get());
                touch(*c, c->serial);
            } else {
                levels.push_back(c.get());
            }
        }
        for (std::size_t i = 0; i < levels.size(); ++i) {
            QWidget* w = single(*levels[i], levels[i]->serial | columnBit);
            if (i + 1 == levels.size()) {
                wanted.push_back(w);
            } else {
                // Out of the layout, but still owned by the stack so that it goes with it.
                if (w->parentWidget() != e.content) w->setParent(e.content);
                w->hide();
            }
        }
    } else {
        slotWidgets(Slot::header);
        std::vector<Placed> parts;
        for (auto& c : n.children) place(*c, parts);
        for (auto& p : parts) wanted.push_back(p.widget);
        slotWidgets(n.kind == Kind::contentUnavailable ? Slot::description : Slot::footer);
    }
    sync(e.content->layout(), e.placed, wanted);
}

// Rows of a list: sections give their header and their rows; every row is framed so it can
// be selected.
void Renderer::Impl::collectRows(Node& n, Node& list, std::vector<QWidget*>& out) {
    if ((transparent(n.kind) && !needsOwnWidget(n)) || n.kind == Kind::section) {
        touch(n, n.serial);
        if (n.kind == Kind::section)
            if (const Node::Attachment* a = n.attachment(Slot::header))
                for (auto& h : a->nodes) {
                    QWidget* w = single(*h, h->serial | columnBit);
                    w->setContentsMargins(6, 8, 6, 2);
                    out.push_back(w);
                }
        for (auto& c : n.children) collectRows(*c, list, out);
        return;
    }
    out.push_back(row(n, single(n, n.serial | columnBit), list));
}

QWidget* Renderer::Impl::row(Node& rowNode, QWidget* inner, Node& list) {
    Entry& e = touch(rowNode, rowNode.serial | rowBit);
    if (!e.widget) {
        auto* frame = new RowFrame;
        auto* l = new QHBoxLayout(frame);
        l->setContentsMargins(6, 3, 6, 3);
        const std::uint64_t serial = rowNode.serial;
        frame->onSelect = [this, serial](bool extend) { act(serial, [extend](NodeRef& r) { r.select(extend); }); };
        e.widget = e.body = e.content = frame;
    }
    sync(e.content->layout(), e.placed, {inner});
    const ControlData* c = list.control();
    const AnyTag tag = rowNode.tag();
    bool selected = false;
    if (c && !tag.empty()) {
        if (c->selection) selected = c->selection->get() == tag;
        if (c->multiSelection)
            for (const auto& t : c->multiSelection->get()) selected = selected || t == tag;
    }
    static_cast<RowFrame*>(e.widget.data())->setSelected(selected);
    return e.widget;
}

void Renderer::Impl::decorate(Node& n, Entry& e) {
    std::vector<QWidget*> items;
    if (const Node::Attachment* a = n.attachment(Slot::toolbar)) {
        std::vector<Placed> parts;
        for (auto& c : a->nodes) place(*c, parts);
        items = widgetsOf(parts);
    }
    e.toolbar->setVisible(!items.empty());
    auto* l = static_cast<QBoxLayout*>(e.toolbar->layout());
    if (items != e.toolbarPlaced) {
        for (QWidget* w : e.toolbarPlaced) l->removeWidget(w);
        for (QWidget* w : items) l->addWidget(w);
        e.toolbarPlaced = items;
    }
    if (e.search)
        if (const Modifier* m = n.modifier(ModKind::searchable)) {
            const SearchOptions& info = m->as<SearchOptions>();
            const QString value = qs(info.text.get());
            if (e.search->text() != value) e.search->setText(value);
            if (info.isFocused && info.isFocused->get() && !e.search->hasFocus()) e.search->setFocus();
            e.search->setPlaceholderText(info.prompt.empty() ? QString("Search") : qs(info.prompt));
            e.search->setVisible(info.placement != SearchFieldPlacement::hidden);
            e.search->setEnabled(n.isSearchFieldEnabled());
        }
}

void Renderer::Impl::applyCommon(Node& n, Entry& e) {
    QWidget* w = e.body;
    const std::string id = n.identifier();
    if (!id.empty()) e.widget->setObjectName(qs(id));
    w->setToolTip(qs(n.help()));
    w->setAccessibleName(qs(n.accessibilityLabel()));
    e.widget->setEnabled(n.isEnabled());
    bool hidden = false;
    for (const Modifier& m : n.modifiers()) {
        if (m.kind == ModKind::hidden && m.as<bool>()) hidden = true;
        if (m.kind == ModKind::padding) {
            const EdgeInsets& p = m.as<EdgeInsets>();
            w->setContentsMargins(int(p.leading), int(p.top), int(p.trailing), int(p.bottom));
        }
        if (m.kind == ModKind::frame) {
            const Frame& f = m.as<Frame>();
            if (f.width) w->setFixedWidth(int(*f.width));
            if (f.height) w->setFixedHeight(int(*f.height));
            if (f.minWidth) w->setMinimumWidth(int(*f.minWidth));
            if (f.minHeight) w->setMinimumHeight(int(*f.minHeight));
            if (f.maxWidth && *f.maxWidth < Frame::infinity) w->setMaximumWidth(int(*f.maxWidth));
            if (f.maxHeight && *f.maxHeight < Frame::infinity) w->setMaximumHeight(int(*f.maxHeight));
        }
    }
    if (const Modifier* m = n.modifier(ModKind::opacity)) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(w);
            w->setGraphicsEffect(effect);
        }
        effect->setOpacity(m->as<double>());
    }
    QSizePolicy policy = e.widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    e.widget->setSizePolicy(policy);
    // A widget without a parent yet must not be shown (it would open as a window of its
    // own); the layout that takes it shows it unless it was hidden explicitly.
    if (hidden) e.widget->hide();
    else if (e.widget->parentWidget() && e.widget->isHidden()) e.widget->show();
    if (n.kind == Kind::text || n.kind == Kind::label || n.kind == Kind::button || n.kind == Kind::link) {
        if (auto f = n.font()) w->setFont(fontOf(*f, QFont()));
        if (auto c = n.foreground()) {
            QPalette p = w->palette();
            p.setColor(QPalette::WindowText, colorOf(*c, p));
            p.setColor(QPalette::ButtonText, colorOf(*c, p));
            w->setPalette(p);
        }
    }
    if (!e.hooked) {
        e.hooked = true;
        const std::uint64_t serial = n.serial;
        if (n.modifier(ModKind::hover) || n.modifier(ModKind::tap)) {
            std::function<void(bool)> hover;
            std::function<void()> tap;
            if (n.modifier(ModKind::hover))
                hover = [this, serial](bool inside) { act(serial, [inside](NodeRef& r) { r.hover(inside); }); };
            if (n.modifier(ModKind::tap)) tap = [this, serial] { act(serial, [](NodeRef& r) { r.tap(); }); };
            w->setAttribute(Qt::WA_Hover);
            w->installEventFilter(new PointerFilter(w, std::move(hover), std::move(tap)));
        }
        if (n.attachment(Slot::contextMenu) || n.attachment(Slot::swipeLeading) || n.attachment(Slot::swipeTrailing)) {
            e.widget->setContextMenuPolicy(Qt::CustomContextMenu);
            QWidget* target = e.widget;
            QObject::connect(target, &QWidget::customContextMenuRequested, target, [this, serial, target](const QPoint& at) {
                showContextMenu(serial, target, at);
            });
        }
    }
}

void Renderer::Impl::showContextMenu(std::uint64_t serial, QWidget* w, const QPoint& at) {
    NodeRef r = ref(serial);
    if (!r) return;
    // The desktop has no swipe gesture: a row's swipe actions join its context menu.
    std::vector<std::shared_ptr<Node>> entries;
    for (Slot slot : {Slot::contextMenu, Slot::swipeLeading, Slot::swipeTrailing})
        if (const Node::Attachment* a = r->attachment(slot)) {
            if (!entries.empty() && !a->nodes.empty()) entries.push_back(nullptr);
            entries.insert(entries.end(), a->nodes.begin(), a->nodes.end());
        }
    if (entries.empty()) return;
    QMenu menu;
    std::vector<std::shared_ptr<Node>> run;
    for (auto& entry : entries) {
        if (entry) {
            run.push_back(entry);
            continue;
        }
        addMenuItems(&menu, run);
        run.clear();
        menu.addSeparator();
    }
    addMenuItems(&menu, run);
    menu.exec(w->mapToGlobal(at));
}

void Renderer::Impl::addMenuItems(QMenu* menu, const std::vector<std::shared_ptr<Node>>& items) {
    for (const auto& item : items) {
        Node& n = *item;
        if (transparent(n.kind) || n.kind == Kind::section) {
            if (n.kind == Kind::section && !menu->isEmpty()) menu->addSeparator();
            addMenuItems(menu, n.children);
            continue;
        }
        if (n.kind == Kind::divider) {
            menu->addSeparator();
        } else if (n.kind == Kind::menu) {
            QMenu* sub = menu->addMenu(iconForSymbol(n.symbol()), qs(n.text));
            addMenuItems(sub, n.children);
        } else if (n.kind == Kind::button || n.kind == Kind::link || n.kind == Kind::toggle) {
            QAction* a = menu->addAction(iconForSymbol(n.symbol()), qs(n.text));
            a->setEnabled(n.isEnabled());
            a->setVisible(!n.isHidden());
            if (n.kind == Kind::toggle) {
                a->setCheckable(true);
                a->setChecked(NodeRef(&graph, item).isOn());
            }
            const std::uint64_t serial = n.serial;
            touch(n, serial);
            const bool toggle = n.kind == Kind::toggle;
            QObject::connect(a, &QAction::triggered, root, [this, serial, toggle] {
                act(serial, [toggle](NodeRef& r) { toggle ? r.toggle() : r.press(); });
            });
        }
    }
}

// Replaces the widgets of a layout when the wanted ones differ. Box layouts give their
// spare room to a stretch at the end unless a spacer asks for it, so stacks keep their
// content's size the way the views expect instead of spreading it out.
void Renderer::Impl::sync(QLayout* layout, std::vector<QWidget*>& placed, const std::vector<QWidget*>& wanted) {
    if (placed == wanted) return;
    while (QLayoutItem* item = layout->takeAt(0)) delete item;  // deletes items, never widgets
    auto* box = qobject_cast<QBoxLayout*>(layout);
    const bool centred = box && (box->alignment() & Qt::AlignCenter) == Qt::AlignCenter;
    // A spacer, list, scroll view or field that grows along the stack takes the room itself,
    // and a container with such a child grows too, so room reaches it from the window down.
    bool growsH = false, growsV = false;
    for (QWidget* w : wanted) {
        growsH = growsH || (w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
        growsV = growsV || (w->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
    }
    const bool horizontal = box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
    const bool spacer = horizontal ? growsH : growsV;
    if (QWidget* owner = layout->parentWidget(); owner && owner != root) {
        QSizePolicy p = owner->sizePolicy();
        if (growsH) p.setHorizontalPolicy(QSizePolicy::Expanding);
        if (growsV) p.setVerticalPolicy(QSizePolicy::Expanding);
        owner->setSizePolicy(p);
    }
    if (box && centred) box->addStretch(1);
    for (QWidget* w : wanted) layout->addWidget(w);
    if (box && !spacer) box->addStretch(1);
    placed = wanted;
}

void Renderer::Impl::presentations(Node& n) {
    for (const auto& a : n.attachments) {
        if ((a.slot == Slot::sheet || a.slot == Slot::popover || a.slot == Slot::alert ||
             a.slot == Slot::confirmationDialog) && !a.nodes.empty())
            present(n, a);
        for (auto& c : a.nodes) presentations(*c);
    }
    for (auto& c : n.children) presentations(*c);
}

void Renderer::Impl::present(Node& holder, const Node::Attachment& a) {
    Node& first = *a.nodes.front();
    const std::uint64_t key = first.serial | dialogBit;
    Entry& e = touch(first, key);
    const bool isAlert = a.slot == Slot::alert || a.slot == Slot::confirmationDialog;
    if (!e.dialog) {
        e.dialog = new QDialog(root->window());
        e.dialog->setObjectName(isAlert ? "Alert" : "Sheet");
        auto* l = new QVBoxLayout(e.dialog);
        l->setContentsMargins(16, 16, 16, 16);
        if (isAlert) {
            auto* title = new QLabel;
            QFont f = title->font();
            f.setBold(true);
            title->setFont(f);
            title->setObjectName("AlertTitle");
            l->addWidget(title);
            e.content = new QWidget;
            new QVBoxLayout(e.content);
            e.content->layout()->setContentsMargins(0, 0, 0, 0);
            l->addWidget(e.content);
            e.toolbar = new QWidget;
            auto* bl = new QHBoxLayout(e.toolbar);
            bl->setContentsMargins(0, 8, 0, 0);
            bl->addStretch(1);
            l->addWidget(e.toolbar);
        } else {
            e.content = new QWidget;
            new QVBoxLayout(e.content);
            e.content->layout()->setContentsMargins(0, 0, 0, 0);
            l->addWidget(e.content);
        }
        const std::uint64_t serial = first.serial;
        QObject::connect(e.dialog, &QDialog::rejected, e.dialog, [this, serial] { act(serial, [](NodeRef& r) { r.dismiss(); }); });
        e.dialog->setModal(false);
        e.dialog->show();
    }
    if (isAlert) {
        if (a.presentation) {
            e.dialog->findChild<QLabel*>("AlertTitle")->setText(qs(a.presentation->title));
            e.dialog->setWindowTitle(qs(a.presentation->title));
        }
        std::vector<QWidget*> message;
        if (const Node::Attachment* m = holder.attachment(Slot::alertMessage)) {
            std::vector<Placed> parts;
            for (auto& c : m->nodes) place(*c, parts);
            message = widgetsOf(parts);
        }
        sync(e.content->layout(), e.placed, message);
        std::vector<Placed> buttons;
        for (auto& c : a.nodes) place(*c, buttons);
        auto* bl = static_cast<QBoxLayout*>(e.toolbar->layout());
        const auto wanted = widgetsOf(buttons);
        if (wanted != e.toolbarPlaced) {
            for (QWidget* w : e.toolbarPlaced) bl->removeWidget(w);
            for (QWidget* w : wanted) bl->addWidget(w);
            e.toolbarPlaced = wanted;
        }
    } else {
        std::vector<Placed> parts;
        for (auto& c : a.nodes) place(*c, parts);
        sync(e.content->layout(), e.placed, widgetsOf(parts));
    }
    dialogs.push_back(key);
}

void Renderer::Impl::sweep() {
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.visited) {
            ++it;
            continue;
        }
        if (it->second.dialog) {
            it->second.dialog->hide();
            it->second.dialog->deleteLater();
        }
        if (it->second.widget) {
            it->second.widget->hide();
            it->second.widget->deleteLater();
        }
        it = entries.erase(it);
    }
}

Renderer::Renderer(ViewGraph& graph, QWidget* parent) : impl_(std::make_unique<Impl>(graph, parent)) { render(); }
Renderer::~Renderer() = default;
QWidget* Renderer::widget() const { return impl_->root; }
void Renderer::render() { impl_->render(); }
QWidget* Renderer::widgetFor(const Node& node) const {
    auto it = impl_->entries.find(node.serial);
    return it == impl_->entries.end() ? nullptr : it->second.widget.data();
}
void Renderer::scrollTo(const AnyTag& id) {
    for (auto& [key, e] : impl_->entries) {
        auto node = e.node.lock();
        if (!node || !e.widget || (key & Impl::columnBit) || (key & Impl::dialogBit)) continue;
        if (!(node->key.id == id || node->key.explicitId == id || node->tag() == id)) continue;
        // The row's frame when it is a list row, else the node's own widget.
        auto row = impl_->entries.find(node->serial | Impl::rowBit);
        QWidget* target = row != impl_->entries.end() && row->second.widget ? row->second.widget.data() : e.widget.data();
        for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                area->ensureWidgetVisible(target);
                return;
            }
    }
}

std::size_t Renderer::presentedDialogCount() const { return impl_->dialogs.size(); }
QWidget* Renderer::presentedDialog(std::size_t index) const {
    if (index >= impl_->dialogs.size()) return nullptr;
    auto it = impl_->entries.find(impl_->dialogs[index]);
    return it == impl_->entries.end() ? nullptr : it->second.dialog.data();
}

}  // namespace outside::ui::qt
