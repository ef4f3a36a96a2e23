/*
 * Writes text and program arguments in the escaped form of a desktop entry. Arguments pass through
 * two layers, Exec quoting first and string-value escaping second.
 */
#include "Outside/Desktop/DesktopEntry.h"

namespace outside::desktop {

std::string desktopEntryValue(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
        }
    }
    return escaped;
}

std::string desktopEntryExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        // A single percent sign would start a field code in an Exec key.
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    // The order matters: a dollar sign first gets one backslash, which this step then doubles.
    return desktopEntryValue(quoted);
}

std::optional<std::string> desktopEntryExecPath(const std::string& path) {
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
    return desktopEntryExecArgument(path);
}

}  // namespace outside::desktop
