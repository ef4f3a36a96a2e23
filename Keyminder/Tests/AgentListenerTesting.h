// Whether an agent listener opened its service: a question only tests ask.
#pragma once

struct _HZAgentListenerTesting {
    template <class Listener>
    static bool isListening(const Listener& listener) {
        return listener.isListening();
    }
};
