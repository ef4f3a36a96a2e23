// Sheets over other windows: shown only through the host's presenter, ended once, whether by
// the program or by the user.
#include <gtest/gtest.h>

#include "Outside/UI/SheetWindow.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;

namespace {

struct Presenter : SheetPresenter {
    std::vector<std::string> shownOn;
    int hidden = 0;
    bool refuse = false;
    bool show(const std::shared_ptr<SheetWindow>& sheet) override {
        if (refuse) return false;
        shownOn.push_back(sheet->parentWindow());
        return true;
    }
    void hide(const SheetWindow&) override { ++hidden; }
};

}  // namespace

TEST(SheetWindows, BegunThroughThePresenterAndEndedOnce) {
    auto previous = SheetPresenter::setShared(nullptr);
    int ended = 0;
    auto sheet = SheetWindow::make(Text("Sign in"));
    EXPECT_FALSE(sheet->beginSheet("0x1", [&] { ++ended; })) << "no window system to show it";

    auto presenter = std::make_shared<Presenter>();
    SheetPresenter::setShared(presenter);
    presenter->refuse = true;
    EXPECT_FALSE(sheet->beginSheet("0x1", [&] { ++ended; }));
    presenter->refuse = false;
    ASSERT_TRUE(sheet->beginSheet("0x2a00007", [&] { ++ended; }));
    EXPECT_TRUE(sheet->isShown());
    EXPECT_FALSE(sheet->beginSheet("0x2", [&] { ++ended; })) << "shown already";
    EXPECT_EQ(presenter->shownOn, std::vector<std::string>{"0x2a00007"});

    // The user closes it: ended, not hidden again; ending it later does nothing.
    sheet->sheetWasClosed();
    sheet->endSheet();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(presenter->hidden, 0);
    // The program ends it: hidden and ended.
    ASSERT_TRUE(sheet->beginSheet("0x2a00007", [&] { ++ended; }));
    sheet->endSheet();
    sheet->sheetWasClosed();
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(presenter->hidden, 1);
    EXPECT_FALSE(sheet->isShown());
    SheetPresenter::setShared(previous);
}
