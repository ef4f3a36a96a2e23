// Helpers the agent tools share: sentinels that fence text taken from a web page before it is
// handed to a language model, and the wrapping itself.
//
// A sentinel is drawn from the system random source, so page content cannot predict it and
// cannot close the fence early. Free functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace KRTAgentTools {

// A new sentinel: "s" and 32 lower-case hexadecimal digits (128 random bits). It is usable
// as it stands in an HTML attribute name ("data-" + sentinel) and in a CSS attribute selector.
std::string generateSentinel();

// `text` between an opening and a closing tag that both carry `sentinel`:
//     <untrusted-content id="SENTINEL">
//     text
//     </untrusted-content id="SENTINEL">
// Any copy of the sentinel inside `text` is removed first, so the text cannot forge either
// tag even when the sentinel has reached the page (the variable store marks elements with it).
std::string wrapInSentinel(std::string_view text, std::string_view sentinel);

}  // namespace KRTAgentTools
