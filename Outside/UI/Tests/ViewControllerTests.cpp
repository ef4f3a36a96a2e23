#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Outside/UI/ViewController.h"

namespace view_controller_tests {

using namespace outside::ui;

struct Page final : ViewController {
    std::shared_ptr<PresentationWindow> viewWindow() const override { return nullptr; }
};

// The walk up the responder chain finds the first view controller, the responder itself first,
// and stops at the chain's end or at a link that has gone.
TEST(ViewController, TheFirstViewControllerUpTheResponderChain) {
    auto near = std::make_shared<Page>();
    auto far = std::make_shared<Page>();
    auto view = std::make_shared<outside::Responder>();
    auto between = std::make_shared<outside::Responder>();
    view->setNextResponder(between);
    between->setNextResponder(near);
    near->setNextResponder(far);
    EXPECT_EQ(firstViewController(view), near);
    EXPECT_EQ(firstViewController(far), far) << "the responder itself first";
    EXPECT_EQ(firstViewController(nullptr), nullptr);
    auto lone = std::make_shared<outside::Responder>();
    EXPECT_EQ(firstViewController(lone), nullptr) << "the chain ends without one";
    between->setNextResponder(std::make_shared<Page>());  // gone as soon as set
    EXPECT_EQ(firstViewController(view), nullptr) << "a link that has gone ends the chain";
}

// Ending every sheet ends those attached when asked, in order, and stops when none is left
// or one refuses to end.
TEST(ViewController, EndingEverySheetEndsThoseAttachedInOrder) {
    struct Window final : PresentationWindow {
        std::vector<int> sheets;
        std::vector<int> ended;
        bool attachOnEnd = false;
        bool refuse = false;
        void beginSheet(Element) override { sheets.push_back(static_cast<int>(sheets.size() + ended.size())); }
        void beginAlertSheet(AlertMessage, std::function<void()>) override {}
        std::size_t attachedSheetCount() const override { return sheets.size(); }
        void endAttachedSheet() override {
            if (refuse || sheets.empty()) return;
            ended.push_back(sheets.front());
            sheets.erase(sheets.begin());
            if (attachOnEnd) beginSheet({});
        }
    };
    struct Case {
        int attached;
        bool attachOnEnd, refuse;
        std::vector<int> ended;
        std::size_t left;
    } cases[] = {{0, false, false, {}, 0}, {3, false, false, {0, 1, 2}, 0}, {2, true, false, {0, 1}, 2}, {2, false, true, {}, 2}};
    for (const auto& c : cases) {
        Window window;
        for (int i = 0; i < c.attached; ++i) window.beginSheet({});
        window.attachOnEnd = c.attachOnEnd;
        window.refuse = c.refuse;
        window.endAllAttachedSheets();
        EXPECT_EQ(window.ended, c.ended) << c.attached;
        EXPECT_EQ(window.sheets.size(), c.left) << c.attached;
    }
}

}  // namespace view_controller_tests
