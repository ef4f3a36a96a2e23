// The transfers of the desktop's nearby sharing, as a client that follows them sees them: a
// client made for a generic client identifier registers a transfers monitor, which delivers
// snapshots of the current send transfers (each with its identifier and state) until the
// sequence ends, fails or is cancelled.
//
// This desktop offers no nearby sharing: unless the host program installs a maker, making a
// client gives none. Tests install their own.
//
// Snapshots and the end arrive on any thread; the makers may be installed from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"

namespace outside::desktop {

struct DriftpassSendTransfer {
    enum class State { waiting, sending, completedSuccessfully, failed, cancelled };
    std::string identifier;
    State state = State::waiting;
};

struct DriftpassTransfersSnapshot {
    std::vector<DriftpassSendTransfer> sendTransfers;
};

class DriftpassTransferClient {
public:
    using Maker = std::function<std::shared_ptr<DriftpassTransferClient>(std::string_view identifier, int version)>;
    // Stops the deliveries of one monitor; the end is told as a cancellation.
    class Monitor {
    public:
        virtual ~Monitor();
        virtual void cancel() = 0;
    };
    using SnapshotHandler = std::function<void(const DriftpassTransfersSnapshot&)>;
    // Once: no error when the sequence finished, else why it stopped (ECANCELED: cancelled).
    using EndHandler = std::function<void(std::optional<Error>)>;

    virtual ~DriftpassTransferClient();
    // A failed registration is told through `ended` alone.
    virtual std::shared_ptr<Monitor> registerTransfersMonitor(SnapshotHandler snapshot, EndHandler ended) = 0;

    // The client for the generic client identifier, or null where the desktop offers none.
    static std::shared_ptr<DriftpassTransferClient> make(std::string_view identifier, int version);
    // Installs (or, with an empty maker, removes) the maker.
    static void setMaker(Maker maker);
};

}  // namespace outside::desktop
