/*
 * Keeps the process's logger in a function-local static and copies or replaces it under one mutex;
 * the shared_ptr a caller receives keeps that logger alive even if another thread replaces it
 * meanwhile.
 */
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

#include <mutex>

namespace {

std::mutex& analyticsSharedLoggerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<KRTAnalyticsLogger>& analyticsSharedLoggerSlot() {
    static std::shared_ptr<KRTAnalyticsLogger> logger;
    return logger;
}

}  // namespace

std::shared_ptr<KRTAnalyticsLogger> KRTAnalyticsLogger::sharedLogger() {
    std::lock_guard lock(analyticsSharedLoggerMutex());
    return analyticsSharedLoggerSlot();
}

void KRTAnalyticsLogger::setSharedLogger(std::shared_ptr<KRTAnalyticsLogger> logger) {
    std::lock_guard lock(analyticsSharedLoggerMutex());
    analyticsSharedLoggerSlot() = std::move(logger);
}
