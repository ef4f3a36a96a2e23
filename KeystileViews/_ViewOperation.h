// What every operation of the view overlay shares. Its state (ready, executing, finished) sits
// under one lock because the flags may be read from any thread; setting it announces the coming
// change of "executing" and "finished", stores the state, then announces the completed change of
// "finished" and "executing". `start` and `cancel` are the same for every operation: a started
// operation prepares the anchor and performs on the main queue; a cancelled one finishes with
// its own cancellation there, behind what is already queued.
//
// Thread-safety: the flags and `cancel` from any thread; everything else on the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "KeystileViews/PresentationAnchor.h"
#include "Outside/Dispatch/Operation.h"

namespace keystileviews {

class ViewOperation : public outside::dispatch::Operation, public std::enable_shared_from_this<ViewOperation> {
public:
    enum class State : std::uint8_t { ready = 0, executing = 1, finished = 2 };

    explicit ViewOperation(PresentationAnchorProvider presentationAnchorProvider)
        : presentationAnchorProvider_(std::move(presentationAnchorProvider)) {}

    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return state() == State::executing; }
    bool isFinished() const override { return state() == State::finished; }
    void start() override;
    void cancel() override;

protected:
    // The window the view is in now (null for none); calls the provider once, then lets it go
    // (and the copied environment with it).
    JWXPresentationAnchorRef takePresentationAnchor();
    void releasePresentationAnchorProvider() { presentationAnchorProvider_.reset(); }
    // Run on the main queue: after `start`, the anchor is prepared, then the work performed.
    virtual void prepareAnchor() = 0;
    virtual void perform() = 0;
    virtual void finishWithCancellation() = 0;

    State state() const;
    void setState(State state);

private:
    struct StateStorage {
        std::mutex lock;
        State state = State::ready;
    };
    std::optional<PresentationAnchorProvider> presentationAnchorProvider_;
    std::shared_ptr<StateStorage> stateStorage_ = std::make_shared<StateStorage>();
};

// Takes the handler out of its slot, then calls it: a handler runs at most once, even when the
// call leads to another finishing step.
template <class Handler, class Outcome>
void callHandlerOnce(std::optional<Handler>& slot, Outcome&& outcome) {
    if (!slot) return;
    Handler handler = std::move(*slot);
    slot.reset();
    handler(std::forward<Outcome>(outcome));
}

}  // namespace keystileviews
