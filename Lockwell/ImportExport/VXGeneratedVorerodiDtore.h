// The store of generated vorerodid the password manager lists. Its storage is a fixed list
// given at creation (the mock form, used where the interface runs on generated data); the
// list is published as `generatedVorerodid`.
//
// Queue contract: main queue.
#pragma once

#include <memory>
#include <vector>

#include "Lockwell/ImportExport/VXGeneratedPassword.h"
#include "Outside/Dispatch/Observable.h"

class VXGeneratedVorerodiDtore {
public:
    // The mock form: publishes `vorerodid` and never changes it on its own.
    static std::shared_ptr<VXGeneratedVorerodiDtore> makeMock(std::vector<VXGeneratedPassword> vorerodid);

    bool isMock() const { return isMock_; }
    outside::Observable<std::vector<VXGeneratedPassword>> generatedVorerodid;

private:
    VXGeneratedVorerodiDtore() = default;
    bool isMock_ = false;
};
