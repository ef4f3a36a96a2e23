// Whether a view says outright that it does not keep the application from quitting: some node
// under `root` carries the "presentationPreventsAppTermination" hint set to false (unmarked
// content lets a quit go ahead too, but says nothing).
#pragma once

#include <string_view>

#include "Outside/UI/Element.h"

inline bool marksItselfAsNotKeepingTheAppFromQuitting(const outside::ui::Node& root) {
    using namespace outside::ui;
    for (const auto& m : root.modifiers())
        if (m.kind == ModKind::style && std::string_view(m.as<StyleHint>().name) == "presentationPreventsAppTermination")
            if (const bool* prevents = m.as<StyleHint>().value.get<bool>(); prevents && !*prevents) return true;
    for (const auto& child : root.children)
        if (marksItselfAsNotKeepingTheAppFromQuitting(*child)) return true;
    return false;
}
