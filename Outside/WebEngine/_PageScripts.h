// Turns a user content controller into what a page installs: each user script wrapped in its
// frame, URL and timing guards, and the message prelude of every world with handlers. Shared
// by the Chromium and fake engines so both run the same checks. Private to the area.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/UserContentController.h"

namespace outside::webengine::detail {

// The binding the message prelude calls; the engine exposes it only in the worlds that have
// handlers. Deleted from the global object by the prelude, which keeps it in a closure.
inline constexpr const char* kMessageBindingName = "__lumoraPostScriptMessage";
// The binding through which the scripts of a world with named script buffers have the engine
// evaluate a script, and the function the engine calls to settle that evaluation's promise.
// Taken into the buffer prelude's closure and removed from the global object, as the other.
inline constexpr const char* kEvaluationBindingName = "__lumoraEvaluateScript";
// What a world's message prelude posts on the message binding when the main frame's visual
// viewport changes (its scale, its size): not an envelope, so never taken for a message.
inline constexpr const char* kViewportChangedPayload = "viewport";
inline constexpr const char* kEvaluationSettleFunctionName = "__lumoraSettleScriptEvaluation";
// The function the engine calls to settle a reply promise; non-enumerable.
inline constexpr const char* kReplyFunctionName = "__lumoraSettleScriptReply";

// The world the engine uses for its own reads of a page (text extraction, matching selectors,
// archiving), out of reach of the page's scripts and of the library's worlds.
inline constexpr const char* kEngineWorldName = "LumoraWebEngineInternal";
// The world the visibility adjustments run in (VisibilityAdjustment.cpp).
inline constexpr const char* kVisibilityAdjustmentWorldName = "LumoraVisibilityAdjustment";

PageContent pageContent(const UserContentController& controller);
// The script that hides, in every document whose address a rule's URL filter matches, the
// elements of the lists' "css-display-none" rules; empty when the lists have none.
std::string elementHidingScript(const std::vector<std::shared_ptr<const contentrules::ContentRuleList>>& lists);
// The script that, run in the engine's world of a document (again at every change), puts the
// sheets that apply to it in as style elements and keeps them there; none applying removes them.
std::string userStyleSheetScript(const std::vector<PageStyleSheet>& sheets);
std::string wrapUserScript(const UserScript& script);
// With `withFormSubmission`, the world's AutoFill button script also gets the engine's road for
// its submit notifications (an envelope with the empty handler name, which no handler can have).
std::string messagePrelude(const std::vector<std::string>& handlerNames, bool withReplies, bool withFormSubmission = false);
// The script that gives a world its named script buffers (name and bytes) and the evaluation
// of a script under a source URL.
std::string namedScriptBufferPrelude(const std::vector<std::pair<std::string, std::string>>& buffers);
// The script that lets a world have the engine's AutoFill button drawn in its text controls.
std::string autoFillButtonScript();
// A JavaScript string literal with one character per byte of `bytes` (a Latin-1 reading).
std::string latin1StringLiteral(const std::string& bytes);
// A JavaScript string literal for `text`.
std::string jsStringLiteral(const std::string& text);

}  // namespace outside::webengine::detail
