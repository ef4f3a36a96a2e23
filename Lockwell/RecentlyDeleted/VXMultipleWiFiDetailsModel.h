// The details model of a selection of saved Wi-Fi networks: the identifiers it was made for,
// fixed at creation; a new selection means a new model.
//
// Queue contract: main queue only.
#pragma once

#include <memory>
#include <set>

#include "Lockwell/WiFiAndCodes/VXWiFiNetwork.h"

class VXMultipleWiFiDetailsModel {
public:
    static std::shared_ptr<VXMultipleWiFiDetailsModel> make(std::set<VXWiFiNetwork::ID> networkIDs) {
        return std::shared_ptr<VXMultipleWiFiDetailsModel>(new VXMultipleWiFiDetailsModel(std::move(networkIDs)));
    }

    const std::set<VXWiFiNetwork::ID>& networkIDs() const { return networkIDs_; }

private:
    explicit VXMultipleWiFiDetailsModel(std::set<VXWiFiNetwork::ID> ids) : networkIDs_(std::move(ids)) {}

    std::set<VXWiFiNetwork::ID> networkIDs_;
};
