/*
 * Keeps the flag as an optional environment entry, so that absent stays distinct from an explicit
 * false, and resolves absence in both readers through the same changeable default.
 */
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"

bool VXZadoDiroverozIsMenuBarExtra::defaultValue = false;

const outside::ui::EnvironmentKey<std::optional<bool>> VXZadoDiroverozIsMenuBarExtra::key{"isMenuBarExtra", std::nullopt};

bool isMenuBarExtra(const outside::ui::EnvironmentValues& environment) {
    return environment.get(VXZadoDiroverozIsMenuBarExtra::key).value_or(VXZadoDiroverozIsMenuBarExtra::defaultValue);
}

bool isMenuBarExtra(outside::ui::Context& cx) {
    return cx.environment(VXZadoDiroverozIsMenuBarExtra::key).value_or(VXZadoDiroverozIsMenuBarExtra::defaultValue);
}

outside::ui::Element setIsMenuBarExtra(const outside::ui::Element& content, bool isMenuBarExtra) {
    // An explicit false stored here is not replaced by a default of true.
    return content.environment(VXZadoDiroverozIsMenuBarExtra::key, std::optional<bool>(isMenuBarExtra));
}
