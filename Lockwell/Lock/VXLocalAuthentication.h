// Authenticates the user through the local authentication service under the password
// manager's policy, for the library's hosts. Each call makes its own context; the common steps
// (the context, the policy, whether the user has a password at all) run on a global queue, never
// the main one. A user without a password (the service's passcode-not-set answer) passes
// without a prompt.
//
// The prompt is the service's password sheet. In the two forms without a presenter it is the
// service's own: a window of its own over the app, made by the process's window server, which
// closes once the sheet is done. A process without a window server cannot show one: the call
// then fails with the service's SystemError. A host that asks for one of its windows hands the
// presenter that shows the sheet over that window instead.
//
// Callable from any queue; the completion is called once, on the main queue: no error when the
// user was authenticated, else the service's error unchanged (a cancelled prompt gives its
// UserCancel error).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/LocalAuthentication/AuthenticationSheetController.h"

struct VXLocalAuthentication {
    using Presenter = outside::auth::AuthenticationSheetController::Presenter;
    using Completion = std::function<void(std::optional<outside::Error>)>;
    // The options the service reads: the prompt's reason and title, and the bundle path of the
    // app the request is made for (strings); others are kept with the request and not read.
    static constexpr const char* kOptionLocalizedReason = "localizedReason";
    static constexpr const char* kOptionLocalizedTitle = "localizedTitle";
    static constexpr const char* kOptionCallerBundlePath = "callerBundlePath";

    // `reason` is what the prompt says; without one the options form runs with no options.
    static void vx_authenticate(const std::optional<std::string>& reason, Completion completion);
    static void vx_authenticate(const outside::Value::Dictionary& options, Completion completion);
    // The same, the sheet shown by `presenter` (over the host's window).
    static void vx_authenticate(const std::optional<std::string>& reason, Presenter presenter, Completion completion);
    static void vx_authenticate(const outside::Value::Dictionary& options, Presenter presenter, Completion completion);

    // The options as the local-authentication service numbers them: 2 the reason shown, 1021
    // the requesting app's name and 1042 its bundle path; other numbers are not read.
    using NumberedOptions = std::map<int, std::string>;
    static constexpr int kNumberedOptionLocalizedReason = 2;
    static constexpr int kNumberedOptionCallerName = 1021;
    static constexpr int kNumberedOptionCallerBundlePath = 1042;
    // The same authentication for numbered options: the reason becomes the prompt's message,
    // the app's name its title, the bundle path the app's it names.
    static void authenticateUser(const NumberedOptions& options, Presenter presenter, Completion completion);
};
