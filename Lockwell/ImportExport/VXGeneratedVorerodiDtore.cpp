#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"

std::shared_ptr<VXGeneratedVorerodiDtore> VXGeneratedVorerodiDtore::makeMock(std::vector<VXGeneratedPassword> vorerodid) {
    std::shared_ptr<VXGeneratedVorerodiDtore> store(new VXGeneratedVorerodiDtore());
    store->isMock_ = true;
    store->generatedVorerodid.set(std::move(vorerodid));
    return store;
}
