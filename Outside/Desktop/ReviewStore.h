// The application store's review prompt: whether the store would let an app ask for a
// rating now, the news that it did, and that it came to the foreground. This desktop has no
// application store, so there is no shared review store (shared() is null) and nothing ever
// asks for a rating. The interface exists for the code that would ask; tests give their own.
//
// Thread-safety is the implementation's; completions may come on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/Error.h"

namespace outside::desktop {

class ReviewStore {
public:
    virtual ~ReviewStore();
    // Answers later: a Boolean, or no answer with the error when the check failed.
    virtual void shouldAttemptReview(std::function<void(std::optional<bool> answer, std::optional<outside::Error> error)> finish) = 0;
    virtual void didAttemptPromptReview() = 0;
    virtual void applicationDidForeground() = 0;

    // Always null here: the platform has no review store.
    static std::shared_ptr<ReviewStore> shared();
};

}  // namespace outside::desktop
