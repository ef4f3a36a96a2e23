#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXOnDeleteCommand.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

TEST(VXOnDeleteCommand, TheDeleteKeyRunsTheActionOnceEachTimeAndWithoutOneNothing) {
    const KeyboardShortcut deleteKey{"delete", EventModifiers::none};
    int deleted = 0;
    Inspector ui(Element(VXOnDeleteCommand{Text("Rows"), [&deleted] { ++deleted; }}));
    ASSERT_TRUE(ui.shortcut(deleteKey));
    EXPECT_EQ(deleted, 1);
    ASSERT_TRUE(ui.shortcut(deleteKey));
    EXPECT_EQ(deleted, 2) << "once per command";
    EXPECT_TRUE(ui.byText("Rows"));

    Inspector without(Element(VXOnDeleteCommand{Text("Rows"), nullptr}));
    EXPECT_FALSE(without.shortcut(deleteKey)) << "no action: the command is not available";
    EXPECT_FALSE(without.byId("VXOnDeleteCommand"));
}
