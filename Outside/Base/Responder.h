// A link of a chain of responders: a view answers the view or view controller that holds it,
// and that one the next, so code can walk from a view up to what presents it. The links are
// held weakly: a responder never keeps the one above it alive.
//
// Main queue only.
#pragma once

#include <memory>
#include <utility>

namespace outside {

class Responder {
public:
    virtual ~Responder() = default;

    // The next responder up; none at the top of the chain or once it has gone.
    std::shared_ptr<Responder> nextResponder() const { return next_.lock(); }
    void setNextResponder(std::weak_ptr<Responder> next) { next_ = std::move(next); }

private:
    std::weak_ptr<Responder> next_;
};

}  // namespace outside
