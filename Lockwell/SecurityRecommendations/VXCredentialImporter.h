// The credential exchange import waiting to be shown: whoever receives an import sets it, the
// sheet that shows it clears it when it closes.
//
// Queue contract: main queue only. The dependency store makes the one importer.
#pragma once

#include <memory>

#include "Outside/Dispatch/Observable.h"

class VXCredentialExchangeDataImportModel;

class VXCredentialImporter {
public:
    static std::shared_ptr<VXCredentialImporter> make() { return std::shared_ptr<VXCredentialImporter>(new VXCredentialImporter()); }

    outside::Observable<std::shared_ptr<VXCredentialExchangeDataImportModel>> importModel;

private:
    VXCredentialImporter() = default;
};
