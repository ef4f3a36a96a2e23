// The window server's secure cursor assertion: taken by a window that is about to accept a
// click on a sensitive control, it stays valid while the pointer is the person's own (no
// synthesized events, no other program moving or hiding the cursor); the server withdraws it
// when that stops being so, and its holder may give it up.
//
// Here the server is this process: `withdrawAll()` is what the window host calls when input
// may no longer come from the person (a synthesized event, the pointer grabbed by another
// client). Main queue only.
#pragma once

#include <memory>

namespace outside::ui {

class SecureCursorAssertion {
public:
    static std::shared_ptr<SecureCursorAssertion> make();
    ~SecureCursorAssertion();
    SecureCursorAssertion(const SecureCursorAssertion&) = delete;
    SecureCursorAssertion& operator=(const SecureCursorAssertion&) = delete;

    bool isValid() const;
    void invalidate();

    // Withdraws every assertion taken so far.
    static void withdrawAll();

private:
    SecureCursorAssertion();
    // The server's count of withdrawals when this assertion was taken.
    unsigned long long takenAtGeneration_;
    bool invalidated_ = false;
};

}  // namespace outside::ui
