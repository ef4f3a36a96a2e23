#include "Panemoor/AgentTools/KRTAgentToolFrame.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace KRTAgentTools {

void logToolInvoked(std::string_view toolName, const std::string& argumentsDescription) {
    Velloway::intelligenceLog().debug("Tool invoked: {}; {}", {outside::log::Pub(toolName), outside::log::Priv(argumentsDescription)});
}

void logToolInvoked(std::string_view toolName, std::initializer_list<std::pair<std::string_view, outside::log::Arg>> fields) {
    std::string format = "Tool invoked: {}";
    std::vector<outside::log::Arg> args{outside::log::Pub(toolName)};
    for (const auto& [key, value] : fields) {
        format += "; " + std::string(key) + "={}";
        args.push_back(value);
    }
    const auto& log = Velloway::intelligenceLog();
    switch (args.size()) {
    case 1: return log.debug(format, {args[0]});
    case 2: return log.debug(format, {args[0], args[1]});
    case 3: return log.debug(format, {args[0], args[1], args[2]});
    default: return log.debug(format, {args[0], args[1], args[2], args[3]});  // at most three fields are named
    }
}

}  // namespace KRTAgentTools
