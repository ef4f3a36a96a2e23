// An outline: entries that open onto their children. An entry with children (a list, maybe
// empty) is a disclosure row: a chevron that opens and closes it, beside the entry's own
// content; while it is open its children stand under it, one level further in. An entry without
// children is a plain row. Rows are known by their keys, which must be unique in the outline;
// which entries are open is kept by the view, closed at first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/UI/Element.h"

namespace outside::ui {

struct OutlineEntry {
    std::string key;
    Element content;
    std::optional<std::vector<OutlineEntry>> children;  // none: a leaf
};

// How far each level stands in from the one above it, in points.
inline constexpr double kOutlineIndentation = 24;

// The rows of the outline, for a list or a stack. The disclosure chevron of an entry has the
// identifier "disclosure " + its key.
Element OutlineGroup(std::vector<OutlineEntry> entries);

}  // namespace outside::ui
