// Waits a page tool runs before it reads or acts on a page: a bounded wait for the end of a page
// load, a test whether the page is on one of a set of allowed high-level domains (no set: every
// domain is allowed), and a bounded wait for navigation to such a domain.
//
// The loading flag is sampled, not observed. Time is the dispatch clock (monotonic; a test's
// TestScheduler moves it); the pauses are timers on the main queue, so the main thread stays
// free. Completions run on the main queue, exactly once. The waits never fail.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/PageInteraction/KRTTaskCancellation.h"

// Returns when the view stops loading or `maxDelay` has passed; after a load that was running
// when the wait began, a settling pause of at most 250 ms (never past `maxDelay`).
void waitForPageLoad(outside::webengine::WebView& webView, outside::dispatch::Duration checkInterval, outside::dispatch::Duration maxDelay,
                     std::function<void()> completion);

// Main queue only.
bool isOnAllowedDomain(const outside::webengine::WebView& webView, const std::optional<std::set<std::string>>& allowedDomains);

// True once a page-load wait ends on an allowed domain with the view not loading. At the limit
// (tested at the start of each attempt, so the wait can pass it by one inner page-load wait and
// one pause) the answer is whether the page is on an allowed domain now, loading or not. False
// when `cancellation` (the waiting work's) is set during a pause between two attempts; the
// page-load waits themselves are not shortened by it.
void waitForNavigationToAllowedDomain(outside::webengine::WebView& webView, std::optional<std::set<std::string>> allowedDomains,
                                      outside::dispatch::Duration maxDelay, std::function<void(bool)> completion,
                                      KRTTaskCancellationPtr cancellation = nullptr);
