/*
 * Hands the newest unfilled mail code to a client's handler. Construction, each inbox notification
 * and entering a code field all lead to State::publish, which picks the code and remembers its
 * message. The callbacks hold the state weakly, so once the source is destroyed, work still queued
 * does nothing.
 */
#include "Outside/Desktop/MailOneTimeCodeSource.h"

#include "Outside/Desktop/OneTimeCodeInbox.h"

namespace outside::desktop {

struct MailOneTimeCodeSource::State {
    UpdateHandler updateHandler;
    std::weak_ptr<OneTimeCodeInbox> inbox;
    // The message identifier last handed over (touched on the inbox's queue only).
    std::int64_t lastDelivered = -1;

    void publish(bool evenIfSeen) {
        auto strongInbox = inbox.lock();
        if (!strongInbox || !updateHandler) return;
        auto newest = strongInbox->newestUnfilledMailCode();
        if (!newest) return;
        // Inbox notifications may come without a newer code. After message 42 was handed over,
        // publish(false) stays silent while 42 is still the newest, but publish(true) sends it
        // again.
        if (!evenIfSeen && newest->messageID == lastDelivered) return;
        lastDelivered = newest->messageID;
        updateHandler(newest->code, newest->timestamp, newest->messageID);
    }
};

MailOneTimeCodeSource::MailOneTimeCodeSource(std::shared_ptr<OneTimeCodeInbox> inbox, UpdateHandler updateHandler)
    : inbox_(std::move(inbox)), state_(std::make_shared<State>()) {
    state_->updateHandler = std::move(updateHandler);
    state_->inbox = inbox_;
    if (!inbox_) return;
    // A code that arrived while no client listened (and was not filled) is handed over too.
    inbox_->queue()->async([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) state->publish(false);
    });
    subscription_ = inbox_->observe([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) state->publish(false);
    });
}

MailOneTimeCodeSource::~MailOneTimeCodeSource() = default;

void MailOneTimeCodeSource::didFillCode(std::int64_t messageID, bool) {
    if (inbox_) inbox_->markMailCodeFilled(messageID);
}

void MailOneTimeCodeSource::oneTimeCodeFieldEntered() {
    if (!inbox_) return;
    inbox_->queue()->async([weak = std::weak_ptr<State>(state_)] {
        // Passes true because the user now needs the code, even if it was already handed over.
        if (auto state = weak.lock()) state->publish(true);
    });
}

}  // namespace outside::desktop
