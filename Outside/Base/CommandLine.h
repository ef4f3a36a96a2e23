// The command line of a program that takes no arguments but "--help": the services started on
// demand and the helpers other programs start.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace outside {

enum class ProgramKind { helper, onDemandService };

// nullopt when there are no arguments (the program goes on). Otherwise the exit status: 0 once
// the help ("usage: NAME [--help]", `description`, the options) is on standard output for
// "--help" alone, 2 once the usage line is on standard error for anything else.
inline std::optional<int> helpOnlyCommandLine(int argc, char** argv, std::string_view name, std::string_view description,
                                              ProgramKind kind = ProgramKind::helper) {
    if (argc <= 1) return std::nullopt;
    const std::string usage = "usage: " + std::string(name) + " [--help]\n";
    if (argc != 2 || std::string_view(argv[1]) != "--help") {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    std::string help = usage + "\n" + std::string(description);
    if (kind == ProgramKind::onDemandService)
        help += "It ends once nobody has used it for LUMORA_IPC_IDLE_EXIT_SECONDS seconds (60 unless set).\n";
    help += "\nOptions:\n  --help    print this help\n";
    std::fputs(help.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace outside
