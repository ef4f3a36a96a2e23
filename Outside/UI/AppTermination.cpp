/*
 * Records the mark as a Boolean style hint on the content, then answers the quit question by a
 * depth-first walk over nodes, their children and attachments.
 */
#include "Outside/UI/AppTermination.h"

#include <string_view>

#include "Outside/UI/ElementData.h"
#include "Outside/UI/Node.h"

namespace outside::ui {

namespace {

constexpr const char* kPreventsTerminationStyle = "presentationPreventsAppTermination";

bool marked(const Node& node) {
    for (const auto& m : node.modifiers()) {
        if (m.kind != ModKind::style) continue;
        const auto& hint = m.as<StyleHint>();
        if (std::string_view(hint.name) != kPreventsTerminationStyle) continue;
        // A false mark doesn't end the search: a sheet marked false that holds content marked true
        // still keeps the application from quitting.
        if (const auto* prevents = hint.value.get<bool>(); prevents && *prevents) return true;
    }
    for (const auto& child : node.children)
        if (marked(*child)) return true;
    for (const auto& attachment : node.attachments)
        for (const auto& n : attachment.nodes)
            if (marked(*n)) return true;
    return false;
}

}  // namespace

Element presentationPreventsAppTermination(Element content, bool prevents) {
    return content.style(kPreventsTerminationStyle, prevents);
}

bool preventsAppTermination(const Node& root) { return marked(root); }

}  // namespace outside::ui
