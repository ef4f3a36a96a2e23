// The live-page checks behind add_unsafe_variable_tool: a value is verified in the page of the
// agent's web view (how many elements a selector or XPath expression reaches, what kind of
// value a custom property or CSS value is), and two selectors are tested for containment.
//
// The scripts run in a content world of their own, never the page's, and take the value as
// data, never as code. The view is held weakly: once it is gone the checks fail or cannot tell.
// Work on the view runs on the main queue; completions are called there.
#pragma once

#include <memory>

#include "Outside/WebEngine/WebView.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableTools.h"

namespace KRTVimbleExtensionsTools {

inline constexpr std::string_view kPageValueValidationErrorDomain = "KRTVimbleExtensionsPageAccessAgentController.ValidationError";
inline constexpr std::size_t kMaximumCSSValueLength = 200;

AddUnsafeVariable::ValueValidator pageValueValidator(std::weak_ptr<outside::webengine::WebView> webView);
AddUnsafeVariable::AncestorChecker pageAncestorChecker(std::weak_ptr<outside::webengine::WebView> webView);

}  // namespace KRTVimbleExtensionsTools
