// The details of the one Wi-Fi network shown in a main window's detail column; the details
// view publishes it as a focused value so that the menu commands can copy from it.
//
// Queue contract: main queue only.
#pragma once

#include <memory>

#include "Lockwell/WiFiAndCodes/VXWiFiNetwork.h"
#include "Outside/Dispatch/Observable.h"

class VXWiFiDetailsModel {
public:
    static std::shared_ptr<VXWiFiDetailsModel> make(VXWiFiNetwork network) {
        return std::shared_ptr<VXWiFiDetailsModel>(new VXWiFiDetailsModel(std::move(network)));
    }

    outside::Observable<VXWiFiNetwork> network;

private:
    explicit VXWiFiDetailsModel(VXWiFiNetwork shown) : network(std::move(shown)) {}
};
