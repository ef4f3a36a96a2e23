// Turns a built text into what is shown: looks a key up through the environment's
// localizer (the key itself when there is none or it has no entry) and fills its variables
// with the localised-format filler of Outside/Base. A format that does not fit its variables
// (a faulty translation) is shown as it stands rather than half filled.
//
// Pure function; any thread.
#pragma once

#include <string>

#include "Outside/UI/ElementData.h"

namespace outside::ui {

std::string formatText(const TextContent& text, const EnvironmentValues& env);

}  // namespace outside::ui
