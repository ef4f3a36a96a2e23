// The web authentication session, as far as the authorization controller knows it: a
// controller delegate of its own kind. When single sign-on finds no extension for a session's
// request, the session is told so (code 1003) whatever the app was built against, so it can
// fall back to the web.
//
// Only the type is defined here; the session itself lives with the password manager support.
#pragma once

#include "Keystile/Authorization/HZAuthorizationController.h"

class HZWebAuthenticationSession : public HZAuthorizationControllerDelegate {};
