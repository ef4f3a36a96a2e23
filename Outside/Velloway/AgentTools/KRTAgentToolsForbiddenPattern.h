// A JavaScript construct that code written by a language model may not use, and the test that
// finds it. Sources are first brought to one normalised form (normalizeJavaScript), so that
// spacing, comments, optional chaining and bracket access with a literal name do not hide a
// construct: `console [ "log" ] (x)` and `console?.log(x)` both read as `console.log(x)`.
//
// The test is a textual one: it is a hint to the model about what its code must not do, not a
// security boundary (generated code runs with only the permissions the person granted).
//
// Immutable values; any thread.
#pragma once

#include <string>
#include <string_view>

#include "Outside/Velloway/AgentTools/VellowayRegularExpression.h"

namespace KRTAgentTools {

class ForbiddenPattern {
public:
    enum class Kind { globalCall, globalNew, methodCall, propertyGet, propertySet, string, custom };

    // A global function used by name (`eval`, also through `window.eval`), called or taken.
    static ForbiddenPattern globalCall(std::string name);
    // A global constructor used with `new` (`new Function`, `new window.Function`).
    static ForbiddenPattern globalNew(std::string name);
    // A method or function reached by a dotted path (`console.log`), called or taken.
    static ForbiddenPattern methodCall(std::string path);
    // A property read by a dotted path (`document.cookie`); an assignment to it is not a read.
    static ForbiddenPattern propertyGet(std::string path);
    // Any assignment to a property (`a.b = c`, `a[b] += c`, `Object.defineProperty(`).
    static ForbiddenPattern propertySet();
    // A literal text, compared after normalising it as source too.
    static ForbiddenPattern string(std::string literal);
    // A regular expression searched in the normalised source, shown as `label`. The program's
    // own constants only: an expression that does not compile aborts.
    static ForbiddenPattern custom(std::string expression, std::string label);

    // Comments dropped, white space collapsed and removed next to punctuation, `?.` read as
    // `.`, and `x["name"]` read as `x.name`. String literals are kept as they stand.
    static std::string normalizeJavaScript(std::string_view source);

    // Whether the construct occurs in `normalized` (a result of normalizeJavaScript).
    bool matches(std::string_view normalized) const;
    std::string label() const;
    Kind kind() const { return kind_; }

private:
    ForbiddenPattern(Kind kind, std::string text);
    Kind kind_;
    // The name, path or literal (already normalised for `string`); the label for `custom`.
    std::string text_;
    // Set for `custom` only.
    std::string expression_;
    Velloway::RegularExpression regex_;
};

}  // namespace KRTAgentTools
