// The real-engine tests run as one program so that they share one browser: CI starts Chromium
// once for all of them. Without a Chromium executable the program skips (exit 77). With
// LUMORA_CHROMIUM_WINDOWED set the engine shows its pages in windows (on the X server of
// DISPLAY); otherwise it draws them headless.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "Outside/WebEngine/ChromiumEngine.h"

int main(int argc, char** argv) {
    if (!outside::webengine::chromiumExecutable()) {
        std::fprintf(stderr, "no Chromium executable: skipped\n");
        return 77;
    }
    if (std::getenv("LUMORA_CHROMIUM_WINDOWED")) outside::webengine::setChromiumHeadless(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
