// Tests reach it here; it ships with the app's built-in performance scenarios.
#pragma once

#include "Lockwell/AppShell/VXProviderMocks.h"
