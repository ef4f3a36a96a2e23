// A tool that can sum up one of its calls for an agent's diagnostics, from the argument text
// the model wrote: a short line naming what the call asked for, without the page's or the
// user's values. Nothing when the text is not an argument record of the tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class KRTDiagnosableToolCall {
public:
    virtual ~KRTDiagnosableToolCall() = default;
    virtual std::optional<std::string> diagnosticSummary(std::string_view callArguments) const = 0;
};
