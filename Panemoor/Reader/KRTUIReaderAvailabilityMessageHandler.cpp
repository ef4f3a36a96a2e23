/*
 * Hands out one handler for the process and turns every script message down without reading it.
 */
#include "Panemoor/Reader/KRTUIReaderAvailabilityMessageHandler.h"

#include "Outside/Dispatch/Queue.h"

std::shared_ptr<KRTUIReaderAvailabilityMessageHandler> KRTUIReaderAvailabilityMessageHandler::sharedInstance() {
    static const auto handler = std::make_shared<KRTUIReaderAvailabilityMessageHandler>();
    return handler;
}

void KRTUIReaderAvailabilityMessageHandler::didReceiveScriptMessage(const outside::webengine::ScriptMessage&, outside::webengine::ScriptReply reply) {
    // The reply is moved into the queued block because that block outlives this call.
    outside::dispatch::Queue::main()->async([reply = std::move(reply)] {
        reply(outside::Error::withDescription("LumoraReaderArticleFinder", 0, "Unhandled message"));
    });
}
