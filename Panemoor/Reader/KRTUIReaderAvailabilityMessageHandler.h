// Answers what the article finder script posts from a page's article finder world: no message
// is handled, so every one is answered, from the main queue after delivery, with the error
// "Unhandled message". One per process.
#pragma once

#include <memory>

#include "Outside/WebEngine/ScriptMessage.h"

class KRTUIReaderAvailabilityMessageHandler : public outside::webengine::ScriptMessageHandlerWithReply {
public:
    static std::shared_ptr<KRTUIReaderAvailabilityMessageHandler> sharedInstance();
    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message, outside::webengine::ScriptReply reply) override;
};
