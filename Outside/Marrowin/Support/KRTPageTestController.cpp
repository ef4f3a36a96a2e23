#include "Outside/Marrowin/Support/KRTPageTestController.h"

#include <atomic>

namespace {
std::atomic<bool> runningBulkInference{false};
std::atomic<bool> runningAutomaticPasswordChangeSubtest{false};
}  // namespace

bool KRTPageTestController::isRunningBulkInference() { return runningBulkInference.load(); }
void KRTPageTestController::setIsRunningBulkInference(bool running) { runningBulkInference.store(running); }
bool KRTPageTestController::isRunningAutomaticPasswordChangeSubtest() { return runningAutomaticPasswordChangeSubtest.load(); }
void KRTPageTestController::setIsRunningAutomaticPasswordChangeSubtest(bool running) { runningAutomaticPasswordChangeSubtest.store(running); }
