// The real-engine tests run as one program so that they share one browser: CI starts Chromium
// once for all of them. Without a Chromium executable the program skips (exit 77).
#include <gtest/gtest.h>

#include <cstdio>

#include "Outside/WebEngine/ChromiumEngine.h"

int main(int argc, char** argv) {
    if (!outside::webengine::chromiumExecutable()) {
        std::fprintf(stderr, "no Chromium executable: skipped\n");
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
