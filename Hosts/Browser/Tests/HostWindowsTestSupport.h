// What the window tests of the browser host share: running the main queue and Qt's events
// until something holds, and finding the open window of a scene.
#pragma once

#include <QApplication>

#include <chrono>
#include <functional>
#include <string>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"

namespace lumora::browser::testing {

// Runs the main queue and the windows' events until `done` holds (30 s at most).
inline bool runUntilWithWindows(outside::dispatch::TestScheduler& scheduler, const std::function<bool()>& done) {
    return scheduler.runUntilRealtime([&] {
        QApplication::processEvents();
        return done();
    }, std::chrono::seconds(30));
}

// The open window of `sceneID`, or null.
inline outside::ui::Inspector* windowOf(outside::ui::AppHost& host, const std::string& sceneID) {
    for (std::size_t i = 0; i < host.windowCount(); ++i)
        if (host.windowSceneID(i) == sceneID) return &host.window(i);
    return nullptr;
}

}  // namespace lumora::browser::testing
