// Work split over threads for a while, the caller's among them: a loop whose iterations run on
// the shared pool at once (concurrentPerform) and a sort made of parts sorted at once and then
// merged (parallelSort).
//
// Both use no more threads than the processors this process may run on (its CPU affinity) and
// the caller asks for; a process on one processor, and any call while a TestScheduler is
// installed (whose queues run nothing on their own), runs everything on the calling thread.
// The caller's thread takes work too, so a pool busy elsewhere never makes it wait longer than
// doing all of it alone; threads of the pool that start only after the work is done touch
// nothing of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>

namespace outside::dispatch {

// How many processors this process may run on, at least one.
std::size_t usableProcessorCount();

// How many threads work split `threads` ways may use here: at most `threads` and the usable
// processors, and one under a TestScheduler.
std::size_t usableConcurrency(std::size_t threads);

// Calls body(0) ... body(iterations - 1), each once, on up to usableConcurrency(threads)
// threads at once, and answers when every call has returned. `body` must be safe to call from
// several threads at once.
void concurrentPerform(std::size_t iterations, std::size_t threads, const std::function<void(std::size_t)>& body);

// Sorts [first, last) as std::sort does, in up to usableConcurrency(threads) parts sorted at
// once and merged in rounds. With a comparison under which no two elements are equal, the
// result is std::sort's; otherwise equal elements end in an unspecified order, as there.
template <typename RandomIt, typename Compare>
void parallelSort(RandomIt first, RandomIt last, Compare comp, std::size_t threads) {
    // Smaller parts cost more to hand over and merge than sorting them on one thread saves.
    constexpr std::ptrdiff_t kLeastPart = 2048;
    const std::ptrdiff_t n = last - first;
    std::size_t parts = 1;
    for (const std::size_t most = usableConcurrency(threads);
         parts * 2 <= most && n / static_cast<std::ptrdiff_t>(parts * 2) >= kLeastPart;) {
        parts *= 2;
    }
    if (parts == 1) {
        std::sort(first, last, comp);
        return;
    }
    auto bound = [&](std::size_t part) { return first + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(n) * part / parts); };
    concurrentPerform(parts, parts, [&](std::size_t part) { std::sort(bound(part), bound(part + 1), comp); });
    // Each round merges neighbouring runs of `width` parts into one.
    for (std::size_t width = 1; width < parts; width *= 2) {
        concurrentPerform(parts / (2 * width), parts / (2 * width), [&](std::size_t pair) {
            const std::size_t left = pair * 2 * width;
            std::inplace_merge(bound(left), bound(left + width), bound(left + 2 * width), comp);
        });
    }
}

}  // namespace outside::dispatch
