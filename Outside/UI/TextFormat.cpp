#include "Outside/UI/TextFormat.h"

#include <cctype>

namespace outside::ui {

std::string fillVariables(const std::string& format, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t position = 0;
        std::size_t digitsEnd = j;
        while (digitsEnd < format.size() && std::isdigit(static_cast<unsigned char>(format[digitsEnd]))) ++digitsEnd;
        if (digitsEnd > j && digitsEnd < format.size() && format[digitsEnd] == '$') {
            position = std::stoul(format.substr(j, digitsEnd - j));
            j = digitsEnd + 1;
        }
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'z' || format[j] == 'q')) ++j;
        if (j < format.size() && std::string_view("@dDiuUfsxX").find(format[j]) != std::string_view::npos) {
            const std::size_t argIndex = position > 0 ? position - 1 : next++;
            if (argIndex < args.size()) out += args[argIndex];
            i = j;
        } else {
            out += format[i];  // not a variable; keep the text as written
        }
    }
    return out;
}

std::string formatText(const TextContent& text, const EnvironmentValues& env) {
    if (text.verbatim) return text.key;
    const Localizer& localizer = env.get(env::localizer);
    std::string format = text.key;
    if (localizer.lookUp) format = localizer.lookUp(text.key, text.table, text.pluralCount);
    if (text.args.empty() && format.find('%') == std::string::npos) return format;
    return fillVariables(format, text.args);
}

}  // namespace outside::ui
