// The reader's script message handlers with replies, one of each per process: the article
// finder's availability questions and the reader page's requests. Until the reader answers
// them, every message is answered with null.
#pragma once

#include <memory>

#include "Outside/WebEngine/ScriptMessage.h"

class KRTUIReaderAvailabilityMessageHandler : public outside::webengine::ScriptMessageHandlerWithReply {
public:
    static std::shared_ptr<KRTUIReaderAvailabilityMessageHandler> sharedInstance();
    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message, outside::webengine::ScriptReply reply) override;
};

class KRTUIReaderViewMessageHandler : public outside::webengine::ScriptMessageHandlerWithReply {
public:
    static std::shared_ptr<KRTUIReaderViewMessageHandler> sharedInstance();
    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message, outside::webengine::ScriptReply reply) override;
};
