// The details button at the trailing end of the automatic fix rows: the "info.circle" icon
// alone (its label "Details" is read out), large and in secondary colour, without a border.
//
// Main queue only.
#pragma once

#include <functional>
#include <string>

#include "Outside/UI/UI.h"

outside::ui::Element VXAutomaticSecurityUpgradeDetailsButton(std::function<void()> action, std::string accessibilityIdentifier);
