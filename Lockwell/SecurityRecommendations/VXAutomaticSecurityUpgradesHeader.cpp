#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHeader.h"

#include "Lockwell/SharedComponents/VXFormSheetHeader.h"

using namespace outside::ui;

Element VXAutomaticSecurityUpgradesHeader::body(Context&) const { return VXFormSheetHeader{title, description}; }
