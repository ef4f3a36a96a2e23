// The sheet that runs one credential exchange import and shows how it goes: the number of
// items with a progress bar and the item being imported, then either a success page or the
// list of items that could not be imported. It starts the import when it appears and only
// reads the model afterwards; closing it (Cancel or Done) calls the environment's dismiss.
//
// Queue contract: a view value; main queue only, like every view.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXCredentialExchangeDataImportModel;

struct VXImportView {
    std::shared_ptr<VXCredentialExchangeDataImportModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
