// The user name AutoFill suggests when a page asks for one: what this library adds to the form
// data controller of the browser's shared library, written as a function of the controller.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class KRTFormDataController;
class KRTSavedAccountContext;

// The site's relay e-mail address when the relay address manager (KRTMaskmailManager's shared
// manager) has one for `url`, else the user name last used with a password on the site in
// `context` (the controller's lastUsedUsernameWithPasswordForURL); nothing when neither
// exists. The completion runs on the main queue, whichever thread the relay service answers
// on, and the saved accounts are read there too.
void lumora_bestUsernameSuggestionForUsernamePromptOnURL(const KRTFormDataController& controller, const std::string& url,
                                                         const std::shared_ptr<KRTSavedAccountContext>& context,
                                                         std::function<void(std::optional<std::string>)> completionHandler);
