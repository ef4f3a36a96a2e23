// The generated extensions from the command line: create one from a request (optionally on a
// page opened in the engine), refine a saved one, list and remove them. Each runs the
// generated extensions controller as the windows do: the creation is checked by the policy
// agent first, a finished extension is kept in the store; every failure reaches the person as
// the controller words it. Texts from the model or the store are printed escaped, one result
// line each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"

namespace lumora::extensionagents {

// `model` is the configured model, or a recorded transcript's; `args` follow the command word.
int createExtension(std::vector<std::string> args, const KRTAgentControllerModel& model);
int refineExtension(std::vector<std::string> args, const KRTAgentControllerModel& model);
int listExtensions(std::vector<std::string> args);
int removeExtension(std::vector<std::string> args);

}  // namespace lumora::extensionagents
