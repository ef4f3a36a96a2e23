/*
 * Gives a client the full list of current message codes at creation and on each inbox
 * notification, and forwards its requests to the inbox. Without an inbox, every method does
 * nothing.
 */
#include "Outside/Desktop/MessagesOneTimeCodeSource.h"

#include "Outside/Desktop/OneTimeCodeInbox.h"

namespace outside::desktop {

MessagesOneTimeCodeSource::MessagesOneTimeCodeSource(std::shared_ptr<OneTimeCodeInbox> inbox, UpdateHandler updateHandler)
    : inbox_(std::move(inbox)), updateHandler_(std::make_shared<const UpdateHandler>(std::move(updateHandler))) {
    if (!inbox_ || !*updateHandler_) return;
    // Weak references let queued work outlive the source: once the handler is released, publish
    // finds nothing to call.
    std::weak_ptr<const UpdateHandler> weakHandler = updateHandler_;
    std::weak_ptr<OneTimeCodeInbox> weakInbox = inbox_;
    auto publish = [weakHandler, weakInbox] {
        auto handler = weakHandler.lock();
        auto inbox = weakInbox.lock();
        if (handler && inbox) (*handler)(inbox->currentMessageCodes());
    };
    // Subscribing before queueing the first report leaves no gap between them. Each run reads the
    // codes afresh, so a repeated report is current.
    subscription_ = inbox_->observe(publish);
    // The current codes at creation: what arrived while no client listened.
    inbox_->queue()->async(publish);
}

MessagesOneTimeCodeSource::~MessagesOneTimeCodeSource() = default;

void MessagesOneTimeCodeSource::consumeCodeWithMessageGUID(std::string_view GUID, bool) {
    if (inbox_) inbox_->consumeMessageCode(GUID);
}

void MessagesOneTimeCodeSource::setAutoDeletionPreference(bool enabled) {
    if (inbox_) inbox_->setAutoDeletionEnabled(enabled);
}

void MessagesOneTimeCodeSource::fetchAutoDeletionPreference(std::function<void(bool)> completion) {
    if (!inbox_ || !completion) return;
    // Holds the inbox strongly, so the answer arrives even if this source is destroyed meanwhile.
    inbox_->queue()->async([inbox = inbox_, completion = std::move(completion)] { completion(inbox->autoDeletionEnabled()); });
}

}  // namespace outside::desktop
