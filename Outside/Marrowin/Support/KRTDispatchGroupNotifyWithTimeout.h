// Waits for a dispatch group with a time limit: `block` runs once on `queue`, with false when
// the group emptied first and with true when `timeout` passed first. Thread-safe.
#pragma once

#include <functional>

#include "Outside/Dispatch/Group.h"
#include "Outside/Dispatch/Queue.h"

void KRTDispatchGroupNotifyWithTimeout(const std::shared_ptr<outside::dispatch::Group>& group, const outside::dispatch::QueuePtr& queue,
                                       outside::dispatch::Duration timeout, std::function<void(bool timedOut)> block);
