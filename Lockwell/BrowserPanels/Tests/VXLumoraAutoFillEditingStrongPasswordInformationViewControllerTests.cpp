// The note shown while a suggested strong password is edited: its text, when it shows, and closing.
#include <gtest/gtest.h>

#include "Lockwell/BrowserPanels/VXLumoraAutoFillEditingStrongPasswordInformationViewController.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using EditingNote = VXLumoraAutoFillEditingStrongPasswordInformationViewController;

namespace {

// Counts the close calls, so a test can tell one notification from none or from several.
struct ClosingDelegate final : VXLumoraAutoFillEditingStrongPasswordInformationViewControllerDelegate {
    void editingStrongPasswordInformationViewShouldClose(EditingNote&) override { ++closes; }
    int closes = 0;
};

// The note's state lives in the defaults store that vx_defaults() returns, which outlasts a single
// test. Both keys are therefore set to a known start before each test, not yet shown and app
// installed, and removed again afterwards.
class EditingNoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        vx_defaults()->removeObject(EditingNote::hasShownDefaultsKey);
        vx_defaults()->setBool(true, "KRTTallykeepAppInstalled");
    }
    void TearDown() override {
        vx_defaults()->removeObject(EditingNote::hasShownDefaultsKey);
        vx_defaults()->removeObject("KRTTallykeepAppInstalled");
    }
};

}  // namespace

TEST_F(EditingNoteTest, NamesTheWebsiteByTitleElseByItsHighLevelDomain) {
    struct Case {
        const char* title;
        const char* url;
        const char* body;
    };
    // One row for each form of the text. A title wins over the address; with an empty title,
    // accounts.shop.example is shortened to shop.example; a file address has no host to name, so
    // the text falls back to "this website" without quotes.
    for (const Case& c : {Case{"Example Shop", "https://login.shop.example/", "Changes you make to your “Example Shop” password are saved automatically"},
                          Case{"", "https://accounts.shop.example/signup", "Changes you make to your “shop.example” password are saved automatically"},
                          Case{"", "file:///tmp/form.html", "Changes you make to your password for this website are saved automatically"}}) {
        // Names the row's address in a failure message, as the checks are shared by all rows.
        SCOPED_TRACE(c.url);
        EditingNote note(c.title, *outside::URL::parse(c.url));
        EXPECT_EQ(note.configurationProvider()->configuration.get().bodyString, c.body);
        EXPECT_EQ(note.configurationProvider()->configuration.get().titleString, "Changing Your Password");
    }
}

TEST_F(EditingNoteTest, ShowsOnceAndNeverWithoutTheApp) {
    EXPECT_TRUE(EditingNote::shouldShowView());
    auto note = std::make_shared<EditingNote>("Example Shop", *outside::URL::parse("https://shop.example/"));
    auto delegate = std::make_shared<ClosingDelegate>();
    note->delegate = delegate;
    // Renamed before the view is first asked for. Finding the old title below shows that the text
    // was fixed in the constructor and does not follow this field.
    note->websiteTitle = "Renamed";
    Inspector ui(note->view()->content());
    EXPECT_TRUE(ui.byText("Changes you make to your “Example Shop” password are saved automatically")) << "made once, at creation";
    // Closing does two things checked here: it tells the delegate once and records that the note
    // was shown, which turns shouldShowView() false and the content size to zero.
    note->close();
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_FALSE(EditingNote::shouldShowView()) << "closed once, never again";
    EXPECT_EQ(note->contentSize(), LayoutSize{});

    // Clears the record left by close() above. Otherwise the false below could come from that
    // record and would say nothing about the app being absent.
    vx_defaults()->removeObject(EditingNote::hasShownDefaultsKey);
    vx_defaults()->setBool(false, "KRTTallykeepAppInstalled");
    EXPECT_FALSE(EditingNote::shouldShowView());
    EditingNote withoutDelegate("", *outside::URL::parse("https://shop.example/"));
    withoutDelegate.close();
    // The fallback is false, so true can only come from a value that close() stored.
    EXPECT_TRUE(lumora_boolForKey(*vx_defaults(), EditingNote::hasShownDefaultsKey, false)) << "recorded without a delegate too";
}

// While the note may show, its size is its content's intrinsic size as the process's renderer
// measures it (here a stand-in measure that reads the content it is given).
TEST_F(EditingNoteTest, TheContentSizeIsTheNotesIntrinsicSize) {
    // Gets one entry per measuring call, true if the element measured contains the note's title.
    // Comparing with a single true checks both that the note itself was measured and that it was
    // measured once.
    std::vector<bool> measuredTheNote;
    outside::ui::setIntrinsicSizeMeasure([&](const Element& element, const EnvironmentValues&) -> std::optional<outside::ui::LayoutSize> {
        Inspector measured(element);
        measuredTheNote.push_back(static_cast<bool>(measured.byText("Changing Your Password")));
        return outside::ui::LayoutSize{320, 96};
    });
    auto note = std::make_shared<EditingNote>("Example Shop", *outside::URL::parse("https://shop.example/"));
    EXPECT_EQ(note->contentSize(), (LayoutSize{320, 96}));
    EXPECT_EQ(measuredTheNote, std::vector<bool>{true});
    // The measure is still installed and would still answer 320 by 96, so a zero size after this
    // must come from the note having been closed.
    note->close();
    EXPECT_EQ(note->contentSize(), LayoutSize{}) << "once closed, the note has no size";
    // The measure captures measuredTheNote by reference and is not tied to this test's scope. It
    // has to be taken out before the vector goes away, or a later measurement would write to a
    // dead local.
    outside::ui::setIntrinsicSizeMeasure(nullptr);
}

