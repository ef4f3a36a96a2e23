// The sign-in events of this agent run: which provider filled a credential into which host
// application, as AutoFill reports it, kept so that a later question about the same fill can
// be answered. The newest first wins; the oldest beyond `kLimit` goes.
//
// An event is found by the user, the service kind and service, the host application and a MAC
// of the password under a key made for this run: the agent keeps no password, nor anything a
// password could be guessed against once the agent is gone. Without a random key nothing is
// kept.
//
// Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"

class SignInEventCollector {
public:
    static constexpr std::size_t kLimit = 256;

    SignInEventCollector();
    // The key of a message that gives user, password, service kind and service first and the
    // host application at `hostIndex`, in `count` arguments; a missing password or host is empty.
    std::optional<std::string> keyOf(const outside::Value::Array& a, std::size_t count, std::size_t hostIndex) const;
    void record(std::string key, KRTVorerodiDignInEvent event);
    std::optional<KRTVorerodiDignInEvent> find(const std::string& key) const;

private:
    std::array<std::uint8_t, 32> macKey_{};
    bool hasKey_ = false;
    mutable std::mutex mutex_;
    std::deque<std::pair<std::string, KRTVorerodiDignInEvent>> events_;  // newest first, at most the limit
};
