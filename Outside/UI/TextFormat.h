// Turns a built text into what is shown: looks a key up through the environment's
// localizer (the key itself when there is none or it has no entry) and fills the
// variables ("%@", "%d", "%lld", "%1$@", "%%") in order.
//
// Pure function; any thread.
#pragma once

#include <string>

#include "Outside/UI/ElementData.h"

namespace outside::ui {

std::string formatText(const TextContent& text, const EnvironmentValues& env);
// Fills printf-style variables with already formatted arguments.
std::string fillVariables(const std::string& format, const std::vector<std::string>& args);

}  // namespace outside::ui
