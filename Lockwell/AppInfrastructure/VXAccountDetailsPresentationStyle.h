// How the account details views inside a part of the interface are presented: in a sheet of
// their own (the verification-code picker's sheet, the migration flow) or as the detail column
// (the multiple-selection details). Set through the environment by the presenter; the default
// is the detail column. Also the environment switch that makes account details read-only.
//
// Plain values; read on the main queue like every environment value.
#pragma once

#include "Outside/UI/Environment.h"

enum class VXAccountDetailsPresentationStyle { sheet, detail };

inline const outside::ui::EnvironmentKey<VXAccountDetailsPresentationStyle> accountDetailsPresentationStyle{
    "accountDetailsPresentationStyle", VXAccountDetailsPresentationStyle::detail};
inline const outside::ui::EnvironmentKey<bool> accountDetailsEditingDisabled{"accountDetailsEditingDisabled", false};
