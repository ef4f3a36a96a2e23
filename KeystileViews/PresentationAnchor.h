// The window a view's requests are presented over. A presentation anchor provider is a
// function that answers the window the view lives in at the moment it is called: it keeps a
// copy of the view's environment values and asks them then, so a view that moved to another
// window is presented over that one.
//
// Main queue only: a provider is called there.
#pragma once

#include <functional>

#include "Outside/Pinhallow/Presenter/JWXPresentationAnchor.h"
#include "Outside/UI/Environment.h"

using PresentationAnchorProvider = std::function<JWXPresentationAnchorRef()>;

// The window in which the view owning `environment` lives now, or null.
JWXPresentationAnchorRef hz_currentPresentationAnchor(const outside::ui::EnvironmentValues& environment);

// A provider over a copy of `environment`, kept on the heap by the function.
PresentationAnchorProvider HZMakePresentationAnchorProvider(const outside::ui::EnvironmentValues& environment);
