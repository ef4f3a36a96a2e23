// The answer of an agent tool as the runtime's tool output: a text, a flag or a dictionary
// from text keys to values. Each conversion writes the output to the intelligence log at debug
// level (private), whole or abbreviated.
//
// Free functions; any thread.
#pragma once

#include <string>

#include "Outside/Base/Value.h"
#include "Outside/LanguageModel/ToolOutput.h"

enum class KRTToolOutputLoggingStyle {
    Default,      // the whole output
    Abbreviated,  // its first 200 characters and its length
};

namespace KRTToolOutputConvertible {

outside::lm::ToolOutput toToolOutput(std::string text, KRTToolOutputLoggingStyle loggingStyle = KRTToolOutputLoggingStyle::Default);
// "true" or "false".
outside::lm::ToolOutput toToolOutput(bool flag, KRTToolOutputLoggingStyle loggingStyle = KRTToolOutputLoggingStyle::Default);
outside::lm::ToolOutput toToolOutput(outside::Value::Dictionary record,
                                     KRTToolOutputLoggingStyle loggingStyle = KRTToolOutputLoggingStyle::Default);
// Keeps a literal from choosing the flag overload.
inline outside::lm::ToolOutput toToolOutput(const char* text, KRTToolOutputLoggingStyle loggingStyle = KRTToolOutputLoggingStyle::Default) {
    return toToolOutput(std::string(text), loggingStyle);
}

}  // namespace KRTToolOutputConvertible
