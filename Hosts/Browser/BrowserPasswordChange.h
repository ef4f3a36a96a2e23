// `--change-password`: the saved account of the page's site gets a new strong password on the
// site itself. The change controller works the page the browser opened, with the page
// interaction agent and its supervisor on the configured model (or a recorded transcript); the
// host serves it page-level AutoFill over the AutoFill page scripts: the account's user name and
// current password, a new password made to the field's rules by the password generator, and the
// one-time code the site sends, as the code inbox offers it. The new password is kept in the
// account's history before the site's form can be submitted, and becomes the account's password
// once the change succeeded.
//
// What is printed names the account, the phases and the outcome; never a password or a code.
//
// Main queue only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/WebEngine/WebView.h"

class KRTAutoFillJavaScriptInjectionController;

namespace lumora::browser {

struct PasswordChangeOptions {
    // The saved account to change, by user name; needed when the site has several.
    std::optional<std::string> account;
    // A recorded transcript the agents run on instead of the configured model.
    std::optional<std::filesystem::path> script;
    // Seconds the page took to load; the agents get the rest of the change's time.
    double initialLoadDuration = 0;
};

// Changes the password of the page's saved account; the completion gets the exit status (0 the
// password was changed and saved, 1 it was not, with the reason on standard error).
void changeSavedPassword(const std::shared_ptr<outside::webengine::WebView>& view,
                         std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill, const PasswordChangeOptions& options,
                         std::function<void(int)> completion);

// `--change-password-requests`: serves the password manager over the connected socket the
// launch agent that started this browser handed over as descriptor kChangeRequestDescriptor
// (the agent replied to the password manager with the socket's other end). Each change
// request runs in a fresh page from `makeView`, one at a time, with the configured model; the
// phases and the result go back on the same connection, and a cancel or a typed-in one-time
// code reaches the running change. The completion gets the exit status: 0 once the password
// manager has gone (a change under way is cancelled then), 2 without a connection or without
// the password manager's store of password change sessions (Vaultring::defaultDirectory()),
// which this browser reads and writes beside it.
inline constexpr int kChangeRequestDescriptor = 3;
void serveChangeRequests(std::function<std::shared_ptr<outside::webengine::WebView>()> makeView,
                         std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill, std::function<void(int)> completion);

}  // namespace lumora::browser
