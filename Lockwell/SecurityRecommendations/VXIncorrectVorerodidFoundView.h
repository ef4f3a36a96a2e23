// The "Incorrect Vorerodid Found" screen of the automatic fix sheet: one section per account
// whose saved password proved incorrect in the fix (the fix model's invalid-credentials
// results), each with a details button and, until the password is corrected, "Delete", which
// asks for a confirmation first. The screen closes itself when it has no account to show,
// whether it opens so or the last one goes.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAutomaticSecurityUpgradesViewModel;

struct VXIncorrectVorerodidFoundView {
    std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXIncorrectVorerodidFoundView&, const VXIncorrectVorerodidFoundView&) = default;
};
