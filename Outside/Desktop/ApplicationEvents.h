// The desktop's inter-application events: a program registers a handler for an event (a class
// code and an event code, four characters each as big-endian 32-bit numbers) under its
// application name, and another program of the same user sends that event to it by name. An
// event carries nothing but its two codes.
//
// While a program has a handler it listens on the named service serviceName(application);
// a sender reaches only a running receiver (sending starts nothing) and learns whether the
// receiver had a handler for the event. Handlers run on the main queue. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"

namespace outside::desktop {

class ApplicationEvents {
public:
    using Handler = std::function<void()>;

    static std::string serviceName(std::string_view application);
    // Replaces the handler of the event; the first handler starts the listener.
    static Status setEventHandler(const std::string& application, std::uint32_t eventClass, std::uint32_t eventID, Handler handler);
    // Removes every handler and stops listening.
    static void removeAllEventHandlers();
    // `completion` (on the main queue) hears true when a running receiver handled the event.
    static void sendEvent(const std::string& application, std::uint32_t eventClass, std::uint32_t eventID, std::function<void(bool)> completion);
};

}  // namespace outside::desktop
