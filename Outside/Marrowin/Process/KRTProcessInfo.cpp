/*
 * Answers from program_invocation_short_name, with a null pointer read as an empty name, and from
 * one process-wide atomic flag that starts false.
 */
#include "Outside/Marrowin/Process/KRTProcessInfo.h"

#include <errno.h>

#include <atomic>

namespace {
std::atomic<bool> passwordManagerTestMode{false};
}

std::string KRTProcessInfo::processName() { return program_invocation_short_name ? program_invocation_short_name : ""; }

bool KRTProcessInfo::runsInPasswordManagerTestMode() { return passwordManagerTestMode.load(); }

void KRTProcessInfo::setRunsInPasswordManagerTestMode(bool on) { passwordManagerTestMode.store(on); }
