/*
 * Wraps a text, a flag or a dictionary as a tool output and logs it on the way out. Each overload
 * builds its output and passes it through logged(), which returns it unchanged, so the style
 * affects the log only.
 */
#include "Outside/Velloway/AgentTools/KRTToolOutputConvertible.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace KRTToolOutputConvertible {

namespace {

constexpr std::size_t kAbbreviatedLength = 200;

outside::lm::ToolOutput logged(outside::lm::ToolOutput output, KRTToolOutputLoggingStyle style) {
    std::string text = output.modelText();
    if (style == KRTToolOutputLoggingStyle::Abbreviated && text.size() > kAbbreviatedLength) {
        // The length check above keeps text[cut] in range. If a three-byte character fills bytes
        // 199 to 201, byte 200 is a continuation byte, so cut steps back to 199 and the whole
        // character is left out.
        std::size_t cut = kAbbreviatedLength;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        Velloway::intelligenceLog().debug("Tool output ({} bytes): {}…",
                                          {outside::log::Pub(text.size()), outside::log::Priv(text.substr(0, cut))});
    } else {
        Velloway::intelligenceLog().debug("Tool output: {}", {outside::log::Priv(text)});
    }
    return output;
}

}  // namespace

outside::lm::ToolOutput toToolOutput(std::string text, KRTToolOutputLoggingStyle loggingStyle) {
    return logged(outside::lm::ToolOutput(std::move(text)), loggingStyle);
}

outside::lm::ToolOutput toToolOutput(bool flag, KRTToolOutputLoggingStyle loggingStyle) {
    return logged(outside::lm::ToolOutput(std::string(flag ? "true" : "false")), loggingStyle);
}

outside::lm::ToolOutput toToolOutput(outside::Value::Dictionary record, KRTToolOutputLoggingStyle loggingStyle) {
    return logged(outside::lm::ToolOutput(std::move(record)), loggingStyle);
}

}  // namespace KRTToolOutputConvertible
