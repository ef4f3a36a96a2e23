// The sample screen in a real (offscreen) Qt window: not blank, the three columns side by
// side with their texts where the widgets are, and a click that opens the sheet.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>

#include "Outside/UI/Qt/Renderer.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/Sample/SampleScreen.h"

using namespace outside::ui;
using namespace outside::ui::qt;
using namespace outside::ui::qt::testing;
using namespace outside::ui::sample;

namespace {

class SampleWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { application(); }
    std::shared_ptr<SampleLibrary> library = std::make_shared<SampleLibrary>(SampleLibrary::demoItems());
};

TEST_F(SampleWindowTest, ShowsTheColumnsWithTheirTextsInPlace) {
    Window window(SampleScreen{library}, "Sample");
    window.resize(1000, 560);
    window.show();
    settle();
    QWidget* w = window.widget();
    const QImage shot = w->grab().toImage();
    keepShot(shot, "sample");
    EXPECT_GT(inkIn(shot, shot.rect()), 2000) << "the window is blank";

    QWidget* source = widgetShowing(w, "All Items");
    QWidget* row = widgetShowing(w, "mail.example.org");
    QWidget* placeholder = widgetShowing(w, "No Item Selected");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(placeholder, nullptr);
    // Sidebar, then content, then detail, left to right, each inside the window and inked.
    EXPECT_LT(placeOf(w, source).right(), placeOf(w, row).left());
    EXPECT_LT(placeOf(w, row).right(), placeOf(w, placeholder).left());
    for (QWidget* shown : {source, row, placeholder}) {
        EXPECT_TRUE(shot.rect().contains(placeOf(w, shown)));
        EXPECT_GT(inkIn(shot, placeOf(w, shown)), 10) << "no ink at " << shown->metaObject()->className();
    }
    // Rows in title order, top to bottom.
    EXPECT_LT(placeOf(w, widgetShowing(w, "example.com")).top(), placeOf(w, row).top());
}

TEST_F(SampleWindowTest, ClicksSelectARowAndOpenTheSheet) {
    Window window(SampleScreen{library}, "Sample");
    window.resize(1000, 560);
    window.show();
    settle();
    QWidget* w = window.widget();

    // Selecting through the model (as a click on the row does) shows the details.
    library->selectedID.set(3);
    settle();
    EXPECT_NE(widgetShowing(w, "ann.smith"), nullptr);
    EXPECT_EQ(widgetShowing(w, "No Item Selected"), nullptr);

    auto* add = w->findChild<QPushButton*>("AddItemButton");
    ASSERT_NE(add, nullptr);
    add->click();
    settle();
    ASSERT_EQ(window.renderer().presentedDialogCount(), 1u);
    QWidget* sheet = window.renderer().presentedDialog(0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_NE(widgetShowing(sheet, "New Item"), nullptr);
    keepShot(w->grab().toImage(), "sample-selected");
    keepShot(sheet->grab().toImage(), "sample-sheet");

    // Closing the dialog as the user would clears the flag.
    static_cast<QDialog*>(sheet)->reject();
    settle();
    EXPECT_FALSE(library->isAddSheetPresented.get());
    EXPECT_EQ(window.renderer().presentedDialogCount(), 0u);
}

}  // namespace
