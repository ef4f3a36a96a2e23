/*
 * Verbatim text returns at once; other text goes from key to format, and then to the filler with
 * its arguments in their given order.
 */
#include "Outside/UI/TextFormat.h"

#include <utility>

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/PseudoLocale.h"

namespace outside::ui {

std::string formatText(const TextContent& text, const EnvironmentValues& env) {
    if (text.verbatim) return text.key;
    const Localizer& localizer = env.get(env::localizer);
    std::string format = text.key;
    // Without a string table the key is the text; the pseudo-locale lengthens it as a table
    // lookup would have.
    if (localizer.lookUp) format = localizer.lookUp(text.key, text.table, text.pluralCount);
    else format = pseudoLocalizedIfOn(std::move(format));
    // A format with a `%` goes to the filler even without arguments, so a variable that lacks its
    // argument is handled by the fallback below.
    if (text.args.empty() && format.find('%') == std::string::npos) return format;
    std::vector<Value> arguments;
    arguments.reserve(text.args.size());
    for (const TextArgument& a : text.args) {
        switch (a.kind) {
        case TextArgument::Kind::text: arguments.emplace_back(a.text); break;
        case TextArgument::Kind::integer: arguments.emplace_back(static_cast<std::int64_t>(a.integer)); break;
        case TextArgument::Kind::real: arguments.emplace_back(a.real); break;
        }
    }
    auto filled = formatLocalized(format, arguments);
    // If filling fails, the whole unfilled format is returned, so callers get text and no error.
    return filled.ok() ? std::move(filled).value() : format;
}

}  // namespace outside::ui
