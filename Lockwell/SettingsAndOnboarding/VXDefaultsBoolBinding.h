// A two-way binding of a view to a Boolean in a defaults domain: reading gives the stored
// value (or `defaultValue` when the key is absent), writing stores it, and a change of the key
// from anywhere (this view, another view, another process once seen) evaluates the view again.
// The observation lasts as long as the view's identity.
//
// Main queue only, like the view that uses it.
#pragma once

#include <memory>
#include <string>

#include "Outside/UI/UI.h"

namespace outside {
class Defaults;
}

outside::ui::Binding<bool> VXDefaultsBoolBinding(outside::ui::Context& cx, std::shared_ptr<outside::Defaults> defaults, std::string key,
                                                  bool defaultValue);
