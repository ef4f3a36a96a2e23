// What the new-group flow starts from: an ordinary group (empty name, nobody invited) or the
// family group, whose name and members come prefilled. A plain value, equal when both are
// general or both family with equal member lists; the item of the new-group sheet.
#pragma once

#include <optional>
#include <vector>

#include "Lockwell/Model/VXGroupMember.h"

struct VXNewGroupContext {
    static VXNewGroupContext general() { return {}; }
    static VXNewGroupContext family(std::vector<VXGroupMember> members) { return VXNewGroupContext{std::move(members)}; }

    bool isFamily() const { return familyMembers.has_value(); }

    // Present only for the family group.
    std::optional<std::vector<VXGroupMember>> familyMembers;

    friend bool operator==(const VXNewGroupContext&, const VXNewGroupContext&) = default;
};
