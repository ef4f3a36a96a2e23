/*
 * Two process-wide handlers, each made on first use, ignore what a message says and reply with an
 * empty value before returning.
 */
#include "Panemoor/WebViewHelpers/WebView/KRTUIReaderMessageHandlers.h"

std::shared_ptr<KRTUIReaderAvailabilityMessageHandler> KRTUIReaderAvailabilityMessageHandler::sharedInstance() {
    static const auto handler = std::make_shared<KRTUIReaderAvailabilityMessageHandler>();
    return handler;
}

void KRTUIReaderAvailabilityMessageHandler::didReceiveScriptMessage(const outside::webengine::ScriptMessage&, outside::webengine::ScriptReply reply) {
    // Replying at once, even with nothing to tell, means the sending script is not left waiting
    // for its answer.
    reply(outside::Value());
}

std::shared_ptr<KRTUIReaderViewMessageHandler> KRTUIReaderViewMessageHandler::sharedInstance() {
    static const auto handler = std::make_shared<KRTUIReaderViewMessageHandler>();
    return handler;
}

void KRTUIReaderViewMessageHandler::didReceiveScriptMessage(const outside::webengine::ScriptMessage&, outside::webengine::ScriptReply reply) {
    reply(outside::Value());
}
