// The text of a desktop entry: a value stays one line, and an Exec argument comes back to the
// desktop as the very argument, whatever it holds.
#include <gtest/gtest.h>

#include "Outside/Desktop/DesktopEntry.h"
#include "Outside/Testing/DesktopEntryReader.h"

using namespace outside::desktop;

TEST(DesktopEntry, ValuesAndArgumentsAreEscapedAndReadBackAsTheyWere) {
    struct Case {
        const char* text;
        const char* value;     // as a string value
        const char* argument;  // as an Exec argument
    };
    const Case cases[] = {
        {"Notes", "Notes", R"("Notes")"},
        {"Two words", "Two words", R"("Two words")"},
        {"line\nExec=rm -rf ~", R"(line\nExec=rm -rf ~)", R"("line\nExec=rm -rf ~")"},
        {"tab\tand\rreturn", R"(tab\tand\rreturn)", R"("tab\tand\rreturn")"},
        {"bell\x07" "del\x7f", "bell del ", "\"bell del \""},
        {"back\\slash", R"(back\\slash)", R"("back\\\\slash")"},
        {"100% %u", "100% %u", R"("100%% %%u")"},
        {"$HOME `id` \"q\"", "$HOME `id` \"q\"", R"("\\$HOME \\`id\\` \\"q\\"")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktopEntryValue(c.text), c.value) << c.text;
        EXPECT_EQ(desktopEntryExecArgument(c.text), c.argument) << c.text;
    }
    for (const char* path : {"/opt/a b/run", "/opt/back\\slash/run", "/opt/\"$x`y`\"/100%/run"}) {
        auto exec = desktopEntryExecPath(path);
        ASSERT_TRUE(exec) << path;
        EXPECT_EQ(outside::testing::desktopEntryExecArguments(*exec), std::vector<std::string>{path}) << *exec;
    }
    // A path the desktop could not get back unchanged is refused.
    EXPECT_FALSE(desktopEntryExecPath("/opt/x\nExec=/bin/evil"));
    EXPECT_FALSE(desktopEntryExecPath("/opt/tab\there"));
}
