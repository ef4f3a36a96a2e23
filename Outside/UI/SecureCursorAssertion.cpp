/*
 * Ends any number of assertions at once without keeping a list of them: each stores the shared
 * counter's value when made, and isValid() compares the two.
 */
#include "Outside/UI/SecureCursorAssertion.h"

namespace outside::ui {

namespace {

unsigned long long& withdrawalGeneration() {
    static unsigned long long generation = 0;
    return generation;
}

}  // namespace

std::shared_ptr<SecureCursorAssertion> SecureCursorAssertion::make() {
    return std::shared_ptr<SecureCursorAssertion>(new SecureCursorAssertion());
}

SecureCursorAssertion::SecureCursorAssertion() : takenAtGeneration_(withdrawalGeneration()) {}

SecureCursorAssertion::~SecureCursorAssertion() = default;

bool SecureCursorAssertion::isValid() const {
    return !invalidated_ && takenAtGeneration_ == withdrawalGeneration();
}

void SecureCursorAssertion::invalidate() {
    invalidated_ = true;
}

// Going from 4 to 5 ends those made at 4; one made afterwards stores 5 and is valid.
void SecureCursorAssertion::withdrawAll() {
    ++withdrawalGeneration();
}

}  // namespace outside::ui
