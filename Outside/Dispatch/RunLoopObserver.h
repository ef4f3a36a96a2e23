// Observing the main queue's run loop: work that runs once the main queue has run everything
// that is due and is about to wait for more (the "before waiting" point of a run loop). Work
// a change caused on the main queue, including work that work submitted, has run by then.
//
// One-shot: each observer runs once, on the main queue, at the next such point, in the order
// added; work it submits is run before the loop waits again. Under a TestScheduler the point
// is reached when runUntilIdle() finds nothing more due. Thread-safe to add from any thread.
#pragma once

#include "Outside/Dispatch/Queue.h"

namespace outside::dispatch {

void observeMainBeforeWaiting(Work work);

namespace detail {
// Runs (as main-queue items) the observers added so far; returns how many ran.
std::size_t runMainBeforeWaitingObservers();
}  // namespace detail

}  // namespace outside::dispatch
