// A desktop entry read back as the desktop reads it, for tests of the programs that write one.
#pragma once

#include <string>
#include <vector>

namespace outside::testing {

// The arguments of an Exec value: the string value's escapes first, then the quoting of
// arguments.
inline std::vector<std::string> desktopEntryExecArguments(const std::string& exec) {
    std::string unescaped;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            char next = exec[++i];
            unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            unescaped += exec[i];
        }
    }
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (quoted && c == '\\' && i + 1 < unescaped.size()) current += unescaped[++i];
        else if (c == '"') quoted = !quoted, any = true;
        else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') current += '%', ++i;
        else if (c == ' ' && !quoted) {
            if (any || !current.empty()) arguments.push_back(current);
            current.clear(), any = false;
        } else current += c;
    }
    if (any || !current.empty()) arguments.push_back(current);
    return arguments;
}

}  // namespace outside::testing
