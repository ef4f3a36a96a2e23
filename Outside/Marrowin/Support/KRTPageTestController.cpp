#include "Outside/Marrowin/Support/KRTPageTestController.h"

#include <atomic>

namespace {
std::atomic<bool> runningBulkInference{false};
}

bool KRTPageTestController::isRunningBulkInference() { return runningBulkInference.load(); }
void KRTPageTestController::setIsRunningBulkInference(bool running) { runningBulkInference.store(running); }
