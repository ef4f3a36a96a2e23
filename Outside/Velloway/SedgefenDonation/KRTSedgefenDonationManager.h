// The browser's donations to the on-device event store: the manager owns the browser streams
// and the serial queue they are touched on ("com.zantic.Velloway.KRTSedgefenDonationManager.
// streamAccessQueue"). Operations that donate are added by the libraries that know the events.
//
// Donation is available unless the browser turns it off for the process (the browser does so
// when the person has asked it not to learn from their use). Thread-safe.
#pragma once

#include <memory>

#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Sedgefen/SedgefenStreams.h"

class KRTSedgefenDonationManager : public std::enable_shared_from_this<KRTSedgefenDonationManager> {
public:
    static bool isSedgefenStreamDonationAvailable();
    static void setSedgefenStreamDonationAvailable(bool available);

    KRTSedgefenDonationManager();

    const outside::dispatch::QueuePtr& streamAccessQueue() const { return streamAccessQueue_; }
    // Touch on the stream access queue only.
    const outside::sedgefen::Stream& windowProxyStream() const { return windowProxyStream_; }

private:
    const outside::dispatch::QueuePtr streamAccessQueue_;
    const outside::sedgefen::Stream windowProxyStream_{"Lumora.WindowProxy"};
};

// The time an event donated now carries: the current date, in whole seconds.
outside::Date KRTTimestampForSedgefenEventDonation();
