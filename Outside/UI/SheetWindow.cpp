/*
 * Takes a sheet from beginning to end through the installed presenter. The mutex guards only the
 * installed pointer; a shown sheet keeps the presenter that showed it, so replacing the shared one
 * does not affect how it is hidden.
 */
#include "Outside/UI/SheetWindow.h"

#include <mutex>

namespace outside::ui {

namespace {

std::mutex presenterMutex;
std::shared_ptr<SheetPresenter> installedPresenter;

}  // namespace

std::shared_ptr<SheetPresenter> SheetPresenter::setShared(std::shared_ptr<SheetPresenter> presenter) {
    std::lock_guard lock(presenterMutex);
    std::swap(installedPresenter, presenter);
    return presenter;
}

std::shared_ptr<SheetPresenter> SheetPresenter::shared() {
    std::lock_guard lock(presenterMutex);
    return installedPresenter;
}

bool SheetWindow::beginSheet(std::string parentWindow, std::function<void()> didEnd) {
    if (shown_) return false;
    auto presenter = SheetPresenter::shared();
    if (!presenter) return false;
    // Set before show() so that the presenter can read parentWindow() there.
    parent_ = std::move(parentWindow);
    if (!presenter->show(shared_from_this())) return false;
    shown_ = true;
    presenter_ = std::move(presenter);
    didEnd_ = std::move(didEnd);
    return true;
}

void SheetWindow::endSheet() { ended(true); }

void SheetWindow::sheetWasClosed() { ended(false); }

void SheetWindow::ended(bool hide) {
    if (!shown_) return;
    // Cleared before calling out: a sheetWasClosed() from within hide() then returns at once, and
    // didEnd may begin the sheet again.
    shown_ = false;
    auto presenter = std::move(presenter_);
    auto didEnd = std::move(didEnd_);
    if (hide && presenter) presenter->hide(*this);
    if (didEnd) didEnd();
}

}  // namespace outside::ui
