// A window shown as a sheet over another window, which may be another program's: the parent
// is known by its window-system identifier. Showing and hiding sheets is the window system's:
// the host that shows windows installs a presenter (SheetPresenter::setShared); without one
// no sheet can be begun.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Outside/UI/Element.h"

namespace outside::ui {

class SheetWindow;

class SheetPresenter {
public:
    virtual ~SheetPresenter() = default;
    // Shows `sheet` over its parent window; false when it cannot (no such window).
    virtual bool show(const std::shared_ptr<SheetWindow>& sheet) = 0;
    virtual void hide(const SheetWindow& sheet) = 0;

    // The process's presenter (nullptr removes it); returns the previous one.
    static std::shared_ptr<SheetPresenter> setShared(std::shared_ptr<SheetPresenter> presenter);
    static std::shared_ptr<SheetPresenter> shared();
};

class SheetWindow : public std::enable_shared_from_this<SheetWindow> {
public:
    static std::shared_ptr<SheetWindow> make(Element content) { return std::shared_ptr<SheetWindow>(new SheetWindow(std::move(content))); }

    const Element& content() const { return content_; }
    const std::string& parentWindow() const { return parent_; }
    bool isShown() const { return shown_; }

    // Shows the sheet over `parentWindow`; `didEnd` runs once when it ends, by endSheet() or
    // by the user closing it. False (and nothing shown) without a presenter, when the
    // presenter refuses, or when the sheet is shown already.
    bool beginSheet(std::string parentWindow, std::function<void()> didEnd);
    void endSheet();
    // For presenters: the user closed the sheet.
    void sheetWasClosed();

private:
    explicit SheetWindow(Element content) : content_(std::move(content)) {}
    void ended(bool hide);

    Element content_;
    std::string parent_;
    bool shown_ = false;
    std::shared_ptr<SheetPresenter> presenter_;
    std::function<void()> didEnd_;
};

}  // namespace outside::ui
