// Reads the hole an image badge cuts out of its view, as the view's reverse mask draws it for a
// view of a given size: the mask's geometry reader is told that size and the hole is read back.
#pragma once

#include <string>
#include <utility>

#include "Outside/UI/Inspector.h"

struct ImageBadgeHole {
    bool exists = false;
    bool circle = false;
    double x = 0, y = 0, width = 0, height = 0;
    double cornerWidth = 0, cornerHeight = 0;
};

// `masked` is the badge's "ImageBadgeMaskedView" in `ui`.
inline ImageBadgeHole imageBadgeHole(outside::ui::Inspector& ui, const std::string& maskedIdentifier, double width, double height) {
    using namespace outside::ui;
    auto find = [&] { return maskedIdentifier.empty() ? ui.byId("ImageBadgeMaskedView") : ui.byId(maskedIdentifier).byId("ImageBadgeMaskedView"); };
    const auto masks = find().reverseMask();
    if (masks.size() != 1) return {};
    const AnyTag report = masks[0].byKind(Kind::zstack).style("geometryReader");
    const auto* reader = report.get<GeometryReport>();
    if (!reader) return {};
    (*reader)(GeometryProxy{width, height});
    ui.update();
    const NodeRef hole = find().reverseMask()[0].byId("ImageBadgeHole");
    if (!hole || !hole->frame()) return {};
    ImageBadgeHole out{true};
    out.circle = !hole.style("circleFill").empty();
    out.width = hole->frame()->width.value_or(0);
    out.height = hole->frame()->height.value_or(0);
    if (const auto* offset = hole.style("offset").get<ViewOffset>()) {
        out.x = offset->x;
        out.y = offset->y;
    }
    if (const auto* corner = hole.style("cornerSize").get<std::pair<double, double>>()) {
        out.cornerWidth = corner->first;
        out.cornerHeight = corner->second;
    }
    return out;
}
