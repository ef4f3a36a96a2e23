// Entitled programs and services refuse loader variables and run not dumpable: checked on
// the peer program, which hardens itself as a release build does.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Outside/IPC/Tests/IPCTestSupport.h"

namespace outside::ipc {
namespace {

TEST(ProcessHardeningTest, LoaderVariablesAreRefusedAndTheProcessIsNotDumpable) {
    // A preloaded library would come before a sanitizer runtime; let the sanitizer allow it so
    // that the program itself gets to decide.
    std::string asan = "verify_asan_link_order=0";
    if (const char* current = std::getenv("ASAN_OPTIONS"); current && *current) asan = std::string(current) + ":" + asan;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> variables;
        int status;  // 0 started not dumpable, 1 refused to start
    };
    const std::vector<Case> cases = {
        {"a clean environment", {}, 0},
        {"LD_PRELOAD", {{"LD_PRELOAD", "libm.so.6"}, {"ASAN_OPTIONS", asan}}, 1},
        {"LD_AUDIT", {{"LD_AUDIT", "/nonexistent/audit.so"}}, 1},
        {"LD_LIBRARY_PATH", {{"LD_LIBRARY_PATH", "/nonexistent"}}, 1},
        {"an empty LD_PRELOAD asks for nothing", {{"LD_PRELOAD", ""}}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(testing::runPeer({"hardened"}, testing::peerProgram(), c.variables), c.status) << c.what;
}

}  // namespace
}  // namespace outside::ipc
