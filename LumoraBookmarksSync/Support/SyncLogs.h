// The sync service's handles in the system log. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLog.h"

// Bookmark sync, migration, background activities and push subscriptions.
inline const outside::log::Handle& lumora_cloudBookmarksLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "CloudBookmarks");
    return handle;
}

// The service's waits on the account's identities, shared by every engine.
inline const outside::log::Handle& lumora_syncLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "Sync");
    return handle;
}

// Generated extension sync.
inline const outside::log::Handle& lumora_vimbleExtensionsSyncLog() { return KRTLog::vimbleExtensionsSync(); }

// The system trace point and the performance-analysis mark that bracket a bookmark sync or a
// migration. On this platform both are the log's: an interval is a tracing activity of its own,
// named after the operation, whose begin and end are records of the performance category
// "Skyledger Bookmarks" written inside it, "begin <operation> #<activity> (trace code <code>)"
// and "end <operation> #<activity> (trace code <code>)". The end may come on another thread
// than the begin; call it once.
class SkyledgerBookmarksPerformanceInterval {
public:
    static constexpr const char* kCategory = "Skyledger Bookmarks";
    static constexpr std::int64_t kBookmarkSyncTraceCode = 1;
    static constexpr std::int64_t kBookmarkMigrationTraceCode = 2;

    SkyledgerBookmarksPerformanceInterval(std::string operation, std::int64_t traceCode) : activity_(std::move(operation)), traceCode_(traceCode) {
        write("begin");
    }
    void end() const { write("end"); }

private:
    static const outside::log::Handle& performanceLog() {
        static const outside::log::Handle handle("com.zantic.Lumora", kCategory);
        return handle;
    }
    void write(const char* edge) const {
        activity_.run([&] {
            using outside::log::Pub;
            performanceLog().info("{} {} #{} (trace code {})", {Pub(edge), Pub(activity_.name()), Pub(activity_.identifier()), Pub(traceCode_)});
        });
    }
    outside::log::Activity activity_;
    std::int64_t traceCode_;
};
