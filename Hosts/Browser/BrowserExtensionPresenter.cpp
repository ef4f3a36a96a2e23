/*
 * Puts one view at a time into a single window group of the browser host, and answers requests for
 * sheets, alerts and free-standing windows through that group. PageWindow and OwnWindows keep no
 * window state of their own: they hold the presenter weakly and pass each request to its show,
 * close or runAlert. The view travels through the shared `shown_` record, which show fills before
 * it opens the group and which the scene's builder reads. setWindows has to supply the host and
 * the Qt application first, since without them window() finds nothing and an alert ends at once.
 */
#include "Hosts/Browser/BrowserExtensionPresenter.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

#include "Hosts/Browser/BrowserExtensionWindow.h"
#include "Hosts/Browser/BrowserWindowOcclusion.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/OcclusionDetectionView.h"
#include "Outside/UI/Qt/Application.h"

namespace ui = outside::ui;

namespace lumora::browser {

namespace {

// The dialogs open over `window` now (a question, a picker), in the order Qt lists them.
std::vector<QDialog*> openDialogs(QWidget* window) {
    std::vector<QDialog*> dialogs;
    if (!window) return dialogs;
    // The search starts from the top-level widget and goes through all its descendants, so a
    // dialog made without a parent is not found.
    for (auto* dialog : window->window()->findChildren<QDialog*>())
        if (dialog->isVisible()) dialogs.push_back(dialog);
    return dialogs;
}

}  // namespace

// The page's window: its sheets are the dialogs over the extension window, then the extension
// window itself.
class BrowserExtensionPresenter::PageWindow final : public ui::PresentationWindow {
public:
    // The presenter owns this object, so the reference back is weak; a shared one would keep both
    // alive for good.
    explicit PageWindow(std::weak_ptr<BrowserExtensionPresenter> presenter) : presenter_(std::move(presenter)) {}
    void beginSheet(ui::Element content) override {
        if (auto presenter = presenter_.lock()) presenter->show(std::move(content));
    }
    void beginAlertSheet(ui::AlertMessage alert, std::function<void()> ended) override {
        auto presenter = presenter_.lock();
        // The caller still hears that the alert ended, so it does not wait for a presenter that is
        // gone.
        if (!presenter) return ended();
        presenter->runAlert(alert, std::move(ended));
    }
    std::size_t attachedSheetCount() const override {
        auto presenter = presenter_.lock();
        if (!presenter || !presenter->isOpen()) return 0;
        // The extension window counts as one sheet: a question and a picker open over it give 3,
        // no dialogs give 1.
        return openDialogs(presenter->window()).size() + 1;
    }
    // Ends one sheet per call, dialogs first. With two dialogs open, the third call is the one
    // that closes the extension window.
    void endAttachedSheet() override {
        auto presenter = presenter_.lock();
        if (!presenter || !presenter->isOpen()) return;
        // Ended as a program ends a sheet: even one that waits for the person's answer.
        if (auto dialogs = openDialogs(presenter->window()); !dialogs.empty()) return dialogs.front()->done(QDialog::Rejected);
        presenter->close();
    }

private:
    std::weak_ptr<BrowserExtensionPresenter> presenter_;
};

// Windows of their own: the same window group, made for one view at a time.
class BrowserExtensionPresenter::OwnWindows final : public ui::WindowServer {
public:
    explicit OwnWindows(std::weak_ptr<BrowserExtensionPresenter> presenter) : presenter_(std::move(presenter)) {}
    // The requested style and title are ignored, as the group already has its own. Windows made
    // here share that group, so showing one replaces what another showed, and closing one closes
    // the group.
    std::shared_ptr<ui::StandaloneWindow> makeWindow(const ui::WindowStyle&, std::string) override {
        auto presenter = presenter_.lock();
        if (!presenter) return nullptr;
        return std::make_shared<Own>(presenter);
    }
    void runModalAlert(ui::AlertMessage alert) override {
        if (auto presenter = presenter_.lock()) presenter->runAlert(alert, nullptr);
    }

private:
    struct Own final : ui::StandaloneWindow {
        explicit Own(std::weak_ptr<BrowserExtensionPresenter> presenter) : presenter(std::move(presenter)) {}
        std::weak_ptr<BrowserExtensionPresenter> presenter;
        ui::Element content;
        // Only stores the view; it reaches the screen in makeKeyAndOrderFront, which passes a copy
        // so that the window can be ordered front again.
        void setContentViewController(ui::Element shown) override { content = std::move(shown); }
        // The window group's window stands in the middle of its screen as it opens.
        void center() override {}
        void makeKeyAndOrderFront() override {
            if (auto shown = presenter.lock()) shown->show(content);
        }
        void close() override {
            if (auto shown = presenter.lock()) shown->close();
        }
    };
    std::weak_ptr<BrowserExtensionPresenter> presenter_;
};

std::shared_ptr<BrowserExtensionPresenter> BrowserExtensionPresenter::make(std::string sceneID, std::string title, ui::WindowStyle style) {
    std::shared_ptr<BrowserExtensionPresenter> presenter(new BrowserExtensionPresenter(std::move(sceneID), std::move(title), std::move(style)));
    // Both helpers need a weak reference to the presenter, which exists only once a shared pointer
    // owns it, so the constructor cannot make them.
    presenter->pageWindow_ = std::make_shared<PageWindow>(presenter);
    presenter->ownWindows_ = std::make_shared<OwnWindows>(presenter);
    return presenter;
}

BrowserExtensionPresenter::BrowserExtensionPresenter(std::string sceneID, std::string title, ui::WindowStyle style)
    : sceneID_(std::move(sceneID)), title_(std::move(title)), style_(std::move(style)) {}

ui::Scene BrowserExtensionPresenter::scene() {
    // The builder captures the record and not the presenter, so it stays valid however long the
    // scene is kept. The generation gives each shown view a new id, 1 and then 2, even if the same
    // view is shown twice.
    auto shown = shown_;
    return ui::Scene::WindowGroup(title_, sceneID_, [shown] { return ui::Element(shown->content).id(shown->generation); });
}

void BrowserExtensionPresenter::setWindows(ui::AppHost* host, ui::qt::Application* windows) {
    windows_.host = host;
    windows_.windows = windows;
}

void BrowserExtensionPresenter::holdPage(const outside::webengine::WebViewPtr& page) {
    if (page) page->setNextResponder(weak_from_this());
    ui::WindowServer::setShared(ownWindows_);
}

std::shared_ptr<ui::PresentationWindow> BrowserExtensionPresenter::viewWindow() const { return pageWindow_; }

bool BrowserExtensionPresenter::isOpen() const { return windows_.host && windows_.isOpen(sceneID_); }

// Looks the group up among the host's windows by scene id. A match that has no Qt widget is passed
// over and the search goes on.
QWidget* BrowserExtensionPresenter::window() const {
    auto* host = windows_.host;
    if (!host || !windows_.windows) return nullptr;
    for (std::size_t i = 0; i < host->windowCount(); ++i)
        if (host->windowSceneID(i) == sceneID_)
            if (auto* window = windows_.windows->windowShowing(host->window(i))) return window;
    return nullptr;
}

void BrowserExtensionPresenter::show(ui::Element content) {
    // The record is filled before the group opens, so the builder finds the new view and its new
    // generation.
    shown_->content = frame ? frame(std::move(content)) : std::move(content);
    ++shown_->generation;
    // A style without a content size opens at 440 by 440.
    windows_.open(sceneID_, style_.contentSize ? style_.contentSize->first : 440, style_.contentSize ? style_.contentSize->second : 440);
    if (auto* shownWindow = window()) {
        showAsExtensionWindow(shownWindow, style_);
        shownWindow->installEventFilter(new BrowserWindowOcclusion(shownWindow));
        if (shownWindow->isActiveWindow()) ui::OcclusionDetectionView::reportForAllViews(false);
    }
    // Called even when no widget was found above, so a listener cannot take it as proof of a
    // window on the screen.
    if (onShown) onShown();
}

void BrowserExtensionPresenter::close() {
    // The window is closed and the Qt side synced while the record still holds the view; only then
    // is the view released.
    windows_.close(sceneID_);
    if (windows_.windows) windows_.windows->sync();
    // The view and what it holds (its bridge) go with the window.
    shown_->content = ui::Element();
}

void BrowserExtensionPresenter::runAlert(const ui::AlertMessage& alert, std::function<void()> ended) {
    // Comes before the check for a screen, so the listener hears of alerts that are never drawn
    // too.
    if (onAlert) onAlert(alert);
    if (!windows_.windows) {
        if (ended) ended();
        return;
    }
    // The box has no parent, so openDialogs does not find it: it is neither counted as a sheet nor
    // ended by endAttachedSheet.
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(alert.messageText), QString::fromStdString(alert.messageText),
                                QMessageBox::NoButton);
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    // The buttons share one role, and `ended` takes no argument, so the caller learns that the
    // alert ended but not which button was pressed.
    for (const auto& button : alert.buttons) box->addButton(QString::fromStdString(button), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (ended) QObject::connect(box, &QMessageBox::finished, box, [ended](int) { ended(); });
    // Returns without waiting for an answer; the end is reported through the finished signal, and
    // the box deletes itself once closed.
    box->show();
}

}  // namespace lumora::browser
