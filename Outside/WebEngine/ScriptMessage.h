// What a page's script sends to a native handler, and the handler interfaces.
//
// A page script in a world that has a handler named N posts with
// `lumora.messageHandlers.N.postMessage(body)`; with a replying handler the call returns a
// promise settled by the handler's reply. The body travels as JSON: it is parsed as untrusted
// input (size-capped, depth-limited) and never evaluated.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ContentWorld.h"

namespace outside::webengine {

class WebView;

// One frame of a page at the time it was asked about.
struct FrameInfo {
    std::string frameID;
    std::string parentFrameID;  // empty for the main frame
    std::string url;
    std::string name;
    std::string securityOrigin;
    bool isMainFrame = false;
    // The document the frame shows at that time; a new load in the frame gives a new one.
    // None when the engine did not say.
    std::optional<std::string> documentIdentifier;
    // The web view the frame is in, as the web view hands the frame out (its frames, its script
    // messages, its navigation actions); none for a frame described elsewhere. Held weakly: a
    // frame's description does not keep its view alive.
    std::weak_ptr<WebView> webView = {};
    // The same frame in the same state; the view it came from is no part of the description.
    bool operator==(const FrameInfo& other) const {
        return frameID == other.frameID && parentFrameID == other.parentFrameID && url == other.url && name == other.name &&
               securityOrigin == other.securityOrigin && isMainFrame == other.isMainFrame && documentIdentifier == other.documentIdentifier;
    }
};

// The largest message body a page may post (its JSON text), in bytes.
inline constexpr std::size_t kMaxScriptMessageBytes = 1u << 20;

struct ScriptMessage {
    std::string name;
    Value body;
    ContentWorldPtr world;
    FrameInfo frameInfo;
    std::weak_ptr<WebView> webView;
};

// A handler's answer to a page: a value, or an error message that rejects the page's promise.
using ScriptReply = std::function<void(Result<Value> reply)>;

class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void didReceiveScriptMessage(const ScriptMessage& message) = 0;
};

// The engine's submit notification: a form is being submitted by the person (a trusted
// submission that the page's own handlers did not cancel), with what the scripts of an AutoFill
// world left in the form element's user info slot (`lumora.setUserInfo`; null when nothing).
// The user info comes from the page's world of scripts: untrusted, as a message body is.
struct FormSubmission {
    Value userInfo;
    ContentWorldPtr world;
    FrameInfo frameInfo;
    std::weak_ptr<WebView> webView;
};

class FormSubmissionHandler {
public:
    virtual ~FormSubmissionHandler() = default;
    virtual void willSubmitForm(const FormSubmission& submission) = 0;
};

class ScriptMessageHandlerWithReply {
public:
    virtual ~ScriptMessageHandlerWithReply() = default;
    // `reply` must be called exactly once; dropping it uncalled rejects the page's promise.
    virtual void didReceiveScriptMessage(const ScriptMessage& message, ScriptReply reply) = 0;
};

}  // namespace outside::webengine
