// The window's search model as its root view hands it down: the accounts list reads the
// search text and presentation from it. Absent outside a main window.
//
// A constant key; read it on the main queue like every environment value.
#pragma once

#include <memory>

#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Outside/UI/Environment.h"

inline const outside::ui::EnvironmentKey<std::shared_ptr<VXSearchModel>> VXSearchModelEnvironmentKey{"VXSearchModel", nullptr};
