// The state every operation of the view overlay shares: ready, executing, finished, under one
// lock because the flags may be read from any thread. Setting it announces the coming change
// of "executing" and "finished", stores the state, then announces the completed change of
// "finished" and "executing".
//
// Thread-safety: the flags from any thread; everything else of an operation on the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Outside/Dispatch/Operation.h"

namespace keystileviews {

class ViewOperation : public outside::dispatch::Operation {
public:
    enum class State : std::uint8_t { ready = 0, executing = 1, finished = 2 };

    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return state() == State::executing; }
    bool isFinished() const override { return state() == State::finished; }

protected:
    State state() const {
        std::lock_guard lock(stateStorage_->lock);
        return stateStorage_->state;
    }
    void setState(State state) {
        willChangeValueForKey("executing");
        willChangeValueForKey("finished");
        {
            std::lock_guard lock(stateStorage_->lock);
            stateStorage_->state = state;
        }
        didChangeValueForKey("finished");
        didChangeValueForKey("executing");
    }

private:
    struct StateStorage {
        std::mutex lock;
        State state = State::ready;
    };
    std::shared_ptr<StateStorage> stateStorage_ = std::make_shared<StateStorage>();
};

}  // namespace keystileviews
