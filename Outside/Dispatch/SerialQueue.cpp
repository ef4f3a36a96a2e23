/*
 * Makes serial queues; the QoS argument is accepted but not used.
 */
#include "Outside/Dispatch/SerialQueue.h"

namespace outside::dispatch {

QueuePtr Queue::makeSerial(std::string label, QoS) { return std::make_shared<detail::SerialQueue>(std::move(label)); }

}  // namespace outside::dispatch
