#include "Outside/UI/PreferredFont.h"
#include "Outside/UI/Qt/Application.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMimeData>
#include <QMenuBar>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <map>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/UI/AccessibilityNotifications.h"
#include "Outside/UI/AlertSound.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/SceneStorage.h"
#include "Outside/UI/Qt/Renderer.h"
#include "Outside/UI/Qt/_ToolkitWindowSnapshot.h"

#include <algorithm>
#include <cstdio>

namespace outside::ui::qt {

namespace {

// A main window that tells the host when the user closes or focuses it, and tells the process
// (ApplicationNotifications.h) when it becomes or stops being the key window, with the name
// its content knows it by (env::window; itself when the content has none) as the object. A
// window that goes away while key resigns first, so no observer keeps it.
class HostWindow final : public QMainWindow {
public:
    std::function<void()> onClose, onActivate;
    const void* identity = this;
    std::function<void(QSize)> onResize;  // after the user stops resizing

    ~HostWindow() override { setKey(false); }

protected:
    void closeEvent(QCloseEvent* e) override {
        if (onClose) onClose();
        e->ignore();  // the host decides; sync() then deletes this window
    }
    void resizeEvent(QResizeEvent* e) override {
        QMainWindow::resizeEvent(e);
        if (!onResize) return;
        if (!settle_) {
            settle_ = new QTimer(this);
            settle_->setSingleShot(true);
            settle_->setInterval(400);
            QObject::connect(settle_, &QTimer::timeout, this, [this] {
                if (onResize) onResize(size());
            });
        }
        settle_->start();
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::ActivationChange) {
            setKey(isActiveWindow());
            if (isActiveWindow() && onActivate) onActivate();
        }
        QMainWindow::changeEvent(e);
    }

private:
    void setKey(bool key) {
        if (key == key_) return;
        key_ = key;
        NotificationCenter::defaultCenter().post(
            windowNotification(key ? WindowDidBecomeKeyNotification : WindowDidResignKeyNotification, identity, lifetime_));
    }

    // Expires when the window is freed (after its last notification, from the destructor).
    const std::shared_ptr<const void> lifetime_{static_cast<const void*>(this), [](const void*) {}};

    QTimer* settle_ = nullptr;
    bool key_ = false;
};

}  // namespace

struct Application::Impl {
    AppHost& host;
    Options options;
    struct Shown {
        QPointer<HostWindow> window;
        std::unique_ptr<Renderer> renderer;
    };
    std::map<Inspector*, Shown> windows;  // by the host's window
    std::vector<Inspector*> order;
    Shown settings;
    Inspector* settingsOf = nullptr;
    Subscription clipboardMirror;
    Subscription alertSound;
    Subscription accessibilityLayout;
    QPointer<QSystemTrayIcon> tray;
    std::unique_ptr<QMenu> trayMenu;
    bool syncing = false;
    // Work posted for a later turn of the event loop is dropped with the application.
    std::unique_ptr<QObject> later = std::make_unique<QObject>();

    Impl(AppHost& h, Options o) : host(h), options(std::move(o)) {}

    void buildMenuBar(QMenuBar* bar) {
        bar->clear();
        for (const AppHost::Menu& m : host.menuBar()) {
            QMenu* menu = bar->addMenu(QString::fromStdString(m.label.empty() ? m.title : m.label));
            const std::string title = m.title;
            QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, title] { fillMenu(menu, host.menu(title).items); });
            fillMenu(menu, m.items);
        }
    }

    void fillMenu(QMenu* menu, const std::vector<NodeRef>& items) {
        menu->clear();
        for (const NodeRef& item : items) {
            if (item.kind() == Kind::divider) {
                menu->addSeparator();
                continue;
            }
            if (item.kind() == Kind::section) {
                // A section of commands is set apart by separators.
                if (!menu->isEmpty()) menu->addSeparator();
                fillMenu(menu, item.children());
                continue;
            }
            if (item.kind() == Kind::menu) {
                std::vector<NodeRef> sub;
                for (const auto& c : item.children()) sub.push_back(c);
                fillMenu(menu->addMenu(QString::fromStdString(item.text())), sub);
                continue;
            }
            QAction* a = menu->addAction(iconForSymbol(item.symbol()), QString::fromStdString(item.text()));
            a->setEnabled(item.isEnabled());
            a->setVisible(!item.isHidden());
            if (const Modifier* m = item->modifier(ModKind::shortcut)) a->setShortcut(keySequenceFor(m->as<KeyboardShortcut>()));
            NodeRef target = item;
            QObject::connect(a, &QAction::triggered, menu, [this, target] {
                QTimer::singleShot(0, later.get(), [this, target] {
                    target.kind() == Kind::toggle ? target.toggle() : target.press();
                    sync();
                });
            });
        }
    }

    void sync() {
        if (syncing) return;
        syncing = true;
        std::vector<Inspector*> current;
        for (std::size_t i = 0; i < host.windowCount(); ++i) current.push_back(&host.window(i));
        for (auto it = windows.begin(); it != windows.end();) {
            if (std::find(current.begin(), current.end(), it->first) == current.end()) {
                it->second.renderer.reset();
                if (it->second.window) it->second.window->deleteLater();
                it = windows.erase(it);
            } else {
                ++it;
            }
        }
        for (std::size_t i = 0; i < current.size(); ++i) {
            Inspector* inspector = current[i];
            Shown& shown = windows[inspector];
            if (!shown.window) {
                auto* w = new HostWindow;
                w->identity = identityOf(*inspector, w);
                w->setWindowTitle(QString::fromStdString(titleOf(i)));
                shown.renderer = std::make_unique<Renderer>(inspector->graph(), w);
                w->setCentralWidget(shown.renderer->widget());
                w->onClose = [this, inspector] { closeHostWindow(inspector); };
                w->onActivate = [this, inspector] {
                    for (std::size_t j = 0; j < host.windowCount(); ++j)
                        if (&host.window(j) == inspector) host.focusWindow(j);
                };
                sizeWindow(w, inspector, host.windowSceneID(i));
                w->show();
                shown.window = w;
            } else {
                // A title can follow the app's state (an item window's, while locked).
                const QString title = QString::fromStdString(titleOf(i));
                if (shown.window->windowTitle() != title) shown.window->setWindowTitle(title);
            }
            buildMenuBar(shown.window->menuBar());
        }
        order = current;
        Inspector* s = host.settingsWindow();
        if (s != settingsOf) {
            settings.renderer.reset();
            if (settings.window) settings.window->deleteLater();
            settings = {};
            settingsOf = s;
            if (s) {
                auto* w = new HostWindow;
                w->identity = identityOf(*s, w);
                w->setWindowTitle("Settings");
                settings.renderer = std::make_unique<Renderer>(s->graph(), w);
                w->setCentralWidget(settings.renderer->widget());
                w->onClose = [this] {
                    if (Inspector* open = host.settingsWindow()) {
                        auto dismiss = open->graph().root()->env.get(env::dismiss);
                        dismiss();
                    }
                    QTimer::singleShot(0, later.get(), [this] { sync(); });
                };
                w->show();
                settings.window = w;
            }
        }
        syncing = false;
    }

    // A window opens at the size it was left at (kept in its scene storage), else the size the
    // app asks for, else its content's; always within the screen's free area.
    void sizeWindow(HostWindow* w, Inspector* inspector, const std::string& sceneID) {
        std::shared_ptr<SceneStorage> storage;
        if (const auto& root = inspector->graph().root()) storage = root->env.get(env::sceneStorage);
        QSize size(options.windowWidth, options.windowHeight);
        if (options.windowSize)
            if (auto own = options.windowSize(sceneID)) size = QSize(own->first, own->second);
        if (size.isEmpty()) size = w->sizeHint();
        if (storage)
            if (auto kept = storage->value("windowSize")) {
                const QStringList parts = QString::fromStdString(*kept).split('x');
                if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0) size = QSize(parts[0].toInt(), parts[1].toInt());
            }
        if (QScreen* screen = w->screen()) size = size.boundedTo(screen->availableGeometry().size() - QSize(0, 40));
        w->resize(size);
        if (storage)
            w->onResize = [storage](QSize now) { storage->setValue("windowSize", std::to_string(now.width()) + "x" + std::to_string(now.height())); };
    }

    std::string titleOf(std::size_t i) {
        if (options.windowTitle) {
            std::string title = options.windowTitle(host.windowSceneID(i), host.windowValue(i));
            if (!title.empty()) return title;
        }
        if (!host.windowValue(i).empty()) return host.windowValue(i);
        const std::string& declared = host.windowSceneTitle(i);
        return declared.empty() ? host.windowSceneID(i) : declared;
    }

    static const void* identityOf(Inspector& inspector, const HostWindow* window) {
        const auto& root = inspector.graph().root();
        const void* named = root ? root->env.get(env::window) : nullptr;
        return named ? named : window;
    }

    void closeHostWindow(Inspector* inspector) {
        for (std::size_t j = 0; j < host.windowCount(); ++j)
            if (&host.window(j) == inspector) {
                host.closeWindow(j);
                break;
            }
        QTimer::singleShot(0, later.get(), [this] { sync(); });
    }
};

Application::Application(AppHost& host) : Application(host, Options{}) {}

Application::Application(AppHost& host, Options options) : impl_(std::make_unique<Impl>(host, std::move(options))) {
    // The text styles' preferred fonts follow the desktop's body text size, as drawn here.
    setPreferredBodyFontPointSize(QApplication::font().pointSizeF());
    host.setWindowsChangedHandler([this] { QTimer::singleShot(0, impl_->later.get(), [this] { impl_->sync(); }); });
    // A renderer must let go of its window's view graph before the host drops it.
    host.setWindowWillCloseHandler([this](Inspector& closing) {
        auto it = impl_->windows.find(&closing);
        if (it == impl_->windows.end()) return;
        it->second.renderer.reset();
        if (it->second.window) it->second.window->deleteLater();
        impl_->windows.erase(it);
    });
    // A view's window is named by its window-system identifier and title.
    host.setWindowIdentityResolver([impl = impl_.get()](const void* window) -> std::optional<WindowIdentity> {
        auto identityOfShown = [window](const Impl::Shown& shown) -> std::optional<WindowIdentity> {
            if (!shown.window || shown.window->identity != window) return std::nullopt;
            char name[32];
            std::snprintf(name, sizeof name, "0x%llx", static_cast<unsigned long long>(shown.window->winId()));
            return WindowIdentity{name, shown.window->windowTitle().toStdString()};
        };
        for (const auto& [inspector, shown] : impl->windows)
            if (auto found = identityOfShown(shown)) return found;
        return identityOfShown(impl->settings);
    });
    // A view's window as the toolkit sees it: its content area's widgets as they are laid out.
    host.setToolkitWindowResolver([impl = impl_.get()](const void* window) -> std::shared_ptr<const ToolkitWindow> {
        auto windowOfShown = [window](const Impl::Shown& shown) -> std::shared_ptr<const ToolkitWindow> {
            if (!shown.window || shown.window->identity != window) return nullptr;
            return toolkitWindowOf(shown.window.data(), shown.window->centralWidget());
        };
        for (const auto& [inspector, shown] : impl->windows)
            if (auto found = windowOfShown(shown)) return found;
        return windowOfShown(impl->settings);
    });
    // A layout change a view tells of reaches the platform's assistive technologies through
    // the window with the keyboard focus.
    impl_->accessibilityLayout = NotificationCenter::defaultCenter().addObserver(
        AccessibilityLayoutChangedNotification, nullptr, nullptr, [](const Notification&) {
            QWidget* shown = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
            if (!shown || !QAccessible::isActive()) return;
            QAccessibleEvent event(shown, QAccessible::ObjectReorder);  // read the layout again
            QAccessible::updateAccessibility(&event);
        });
    impl_->clipboardMirror = Pasteboard::general().changeCount.observe([](long long, long long) {
        QClipboard* c = QApplication::clipboard();
        if (!c) return;
        auto items = Pasteboard::general().items();
        // Emptied (a secret expired, or cleared): what another program has put on the
        // clipboard since is left alone; only what we wrote is taken back.
        static QString written;
        if (items.empty() && c->text() != written) return;
        written = QString::fromStdString(items.empty() ? std::string() : items.front().text);
        auto* data = new QMimeData;
        data->setText(written);
        // A secret is marked so that desktop clipboard managers keep it out of their history.
        if (!items.empty() && items.front().isSensitive) data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        c->setMimeData(data);
    });
    impl_->alertSound = AlertSound::system().playCount.observe([](long long, long long) { QApplication::beep(); });
    impl_->sync();
    // The menu-bar extra lives in the desktop's status area, where there is one: its icon,
    // and its content's buttons as the icon's menu.
    if (const Scene* extra = host.menuBarExtraScene(); extra && host.menuBarExtra() && QSystemTrayIcon::isSystemTrayAvailable()) {
        impl_->trayMenu = std::make_unique<QMenu>();
        Inspector* content = host.menuBarExtra();
        QMenu* menu = impl_->trayMenu.get();
        Impl* impl = impl_.get();
        QObject::connect(menu, &QMenu::aboutToShow, menu, [impl, menu, content] {
            std::vector<NodeRef> items = content->root().allByKind(Kind::button);
            impl->fillMenu(menu, items);
        });
        impl_->tray = new QSystemTrayIcon(iconForSymbol(extra->symbol), menu);
        impl_->tray->setToolTip(QString::fromStdString(extra->title));
        impl_->tray->setContextMenu(menu);
        impl_->tray->show();
    }
}

Application::~Application() {
    impl_->later.reset();
    impl_->host.setWindowsChangedHandler({});
    impl_->host.setWindowWillCloseHandler({});
    impl_->host.setWindowIdentityResolver({});
    impl_->host.setToolkitWindowResolver({});
    for (auto& [inspector, shown] : impl_->windows) {
        shown.renderer.reset();
        delete shown.window.data();
    }
    impl_->settings.renderer.reset();
    delete impl_->settings.window.data();
}

void Application::sync() { impl_->sync(); }
std::size_t Application::windowCount() const { return impl_->windows.size(); }
QWidget* Application::window(std::size_t index) const {
    if (index >= impl_->order.size()) return nullptr;
    auto it = impl_->windows.find(impl_->order[index]);
    return it == impl_->windows.end() ? nullptr : it->second.window.data();
}
QWidget* Application::windowShowing(const Inspector& hostWindow) const {
    auto it = impl_->windows.find(const_cast<Inspector*>(&hostWindow));
    return it == impl_->windows.end() ? nullptr : it->second.window.data();
}
QWidget* Application::settingsWindow() const { return impl_->settings.window; }

}  // namespace outside::ui::qt
