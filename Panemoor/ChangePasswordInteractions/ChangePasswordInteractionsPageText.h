// The page text of the change-password tool: its own extraction configuration, the diffs of the
// short-lived page states a call saw, and the preview of what lies below the visible part of the
// page ("(↓ next page)"). The extraction and the preview run on the main queue and answer there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPreparation.h"

namespace KRTAgentTools::changePasswordInteractions {

// Node identifiers of markers, nodes in element text only; the tool's own options; filtering off;
// the context's replacement strings.
void extractElementText(const ChangePasswordInteractions::Configuration& tool, KRTElementTextRegion region,
                        outside::webengine::WebView& webView, std::optional<std::vector<outside::webengine::FrameInfo>> additionalFrames,
                        KRTElementTextResultCompletion completion);

// One unified diff per result against the one before it (the first against the baseline); empty
// when any step cannot be diffed (no baseline, another region, more than 80% of lines changed).
std::vector<std::string> consecutiveDiffs(const std::vector<KRTElementTextResult>& results, const std::optional<KRTElementTextResult>& baseline);

// The lines around the elements the classifier would fill or click below the visible area, after
// "\n\n(↓ next page)\n\n"; none when there is nothing to show or no classifier.
void nextPageText(const ChangePasswordInteractions::Configuration& tool, outside::webengine::WebView& webView, std::string visibleText,
                  std::optional<KRTPasswordChangeClassifierHint> classifierHint, std::function<void(std::optional<std::string>)> completion);

}  // namespace KRTAgentTools::changePasswordInteractions
