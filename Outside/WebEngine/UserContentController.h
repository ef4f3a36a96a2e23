// The user scripts, user style sheets, script message handlers and content rule lists that the
// web views made with it share. Changes reach a web view at its next load, but for style sheets,
// which reach the documents shown at once. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/ContentRules/ContentRuleList.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Outside/WebEngine/UserScript.h"
#include "Outside/WebEngine/UserStyleSheet.h"

namespace outside::webengine {

class UserContentController {
public:
    struct HandlerEntry {
        std::string name;
        ContentWorldPtr world;
        std::shared_ptr<ScriptMessageHandler> handler;                // one of the two
        std::shared_ptr<ScriptMessageHandlerWithReply> replyHandler;  // is set
    };

    static std::shared_ptr<UserContentController> make();

    void addUserScript(UserScript script);
    // Removes every script the same as `script` in all its fields (the same world object).
    void removeUserScript(const UserScript& script);
    void removeAllUserScripts();
    std::vector<UserScript> userScripts() const;

    // Handler names are JavaScript identifiers of at most 128 characters; a name already taken
    // in the same world is refused. Returns whether it was added.
    bool addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, ContentWorldPtr world, std::string name);
    bool addScriptMessageHandlerWithReply(std::shared_ptr<ScriptMessageHandlerWithReply> handler, ContentWorldPtr world, std::string name);
    void removeScriptMessageHandler(const std::string& name, const ContentWorldPtr& world);
    void removeAllScriptMessageHandlers();
    std::vector<HandlerEntry> scriptMessageHandlers() const;
    // The handler registered under `name` in exactly `world`, if any.
    std::optional<HandlerEntry> handler(const std::string& name, const ContentWorld& world) const;

    // Named script buffers: bytes the scripts of one world read in the page as an ArrayBuffer,
    // `lumora.namedScriptBuffer(name)` (null for a name the world has none of), beside
    // `lumora.evaluateScript(source, sourceURL)`, which evaluates a script as global code of
    // the world under that source URL. Both exist only in a world that has buffers. A name is
    // a JavaScript identifier (as a handler's); a name already taken in the world is refused.
    struct NamedScriptBuffer {
        std::string name;
        std::string bytes;
        ContentWorldPtr world;
    };
    bool addNamedScriptBuffer(std::string name, std::string bytes, ContentWorldPtr world);
    std::vector<NamedScriptBuffer> namedScriptBuffers() const;

    // Worlds whose scripts may have the engine draw its AutoFill button in a text control:
    // `lumora.setAutoFillButtonType(control, type)` ("none" takes it away). Pressing the button
    // fires the AutoFill request event ("lumoraautofillrequest", bubbling and composed) at the
    // control; `lumora.isAutoFillButtonEvent(event)` tells it from one a page made up. These
    // worlds also hear the engine's other AutoFill events, fired at what they are about:
    // "lumorabeforefocus", "lumorabeforeblur", "lumorausertextinput" (the person's focus moves
    // and typing), "lumorasubmit" (a form the person submits), "lumorafocuseddisconnected"
    // (the focused control left the document) and "lumoraassociateformcontrols" (a control the
    // page added); `lumora.isAutoFillEvent(event)` tells any of them, the request included,
    // from one a page made up. They also keep the engine's AutoFill marks of a control:
    // `lumora.setAutoFilled(control, filled, obscured)` and `autoFilledState(control)`
    // ("filled", "obscured" or null; the person's edit ends it), `setAutoFillAvailable` and
    // `isAutoFillAvailable`, `setAutoFillVisibility` ("visible" or "hidden") and
    // `autoFillVisibility`; and its user info slot, `setUserInfo(element, value)` and
    // `userInfo(element)`. Adding a world twice does nothing.
    void addAutoFillButtonWorld(ContentWorldPtr world);
    std::vector<ContentWorldPtr> autoFillButtonWorlds() const;
    // The handler of the engine's submit notifications (ScriptMessage.h) of an AutoFill button
    // world: told of each form the person submits and the page lets go, with the form element's
    // user info. One per world: a later one replaces the earlier.
    void setFormSubmissionHandler(std::shared_ptr<FormSubmissionHandler> handler, ContentWorldPtr world);
    struct FormSubmissionEntry {
        ContentWorldPtr world;
        std::shared_ptr<FormSubmissionHandler> handler;
    };
    std::vector<FormSubmissionEntry> formSubmissionHandlers() const;

    // Style sheets are kept in the order added; adding one already there does nothing.
    void addUserStyleSheet(UserStyleSheetPtr sheet);
    void removeUserStyleSheet(const UserStyleSheetPtr& sheet);
    void removeAllUserStyleSheets();
    std::vector<UserStyleSheetPtr> userStyleSheets() const;
    // A web view made with this controller, told of every change of the style sheets.
    void addStyleSheetObserver(std::weak_ptr<WebView> view);

    void addContentRuleList(std::shared_ptr<const contentrules::ContentRuleList> list);
    void removeAllContentRuleLists();
    std::vector<std::shared_ptr<const contentrules::ContentRuleList>> contentRuleLists() const;

    // Moves on every change; web views compare it to decide whether to reinstall.
    std::uint64_t generation() const;

    UserContentController() = default;

private:
    bool addHandler(HandlerEntry entry);
    void styleSheetsChanged();

    mutable std::mutex mutex_;
    std::vector<UserScript> scripts_;
    std::vector<HandlerEntry> handlers_;
    std::vector<NamedScriptBuffer> buffers_;
    std::vector<ContentWorldPtr> autoFillButtonWorlds_;
    std::vector<FormSubmissionEntry> formSubmissionHandlers_;
    std::vector<UserStyleSheetPtr> styleSheets_;
    std::vector<std::weak_ptr<WebView>> styleSheetObservers_;
    std::vector<std::shared_ptr<const contentrules::ContentRuleList>> ruleLists_;
    std::uint64_t generation_ = 0;
};

bool isValidScriptMessageHandlerName(const std::string& name);

}  // namespace outside::webengine
