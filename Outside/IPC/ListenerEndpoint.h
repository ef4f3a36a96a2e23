// Where an anonymous listener (Listener::makeAnonymous) is reached. It has no name anyone can
// look up: a process learns it only from the listener's owner, which sends it over a
// connection as a value (value()), and it is good only while that listener lives.
//
// It holds two random texts of 32 hexadecimal digits (122 random bits each): the address, a
// name of the abstract socket namespace under a fixed prefix, and a key. Abstract names are
// listed to every process of the machine, so the address alone admits nobody: a connecting
// process sends the key as its first packet (Connection::makeWithEndpoint), and the listener
// closes a connection that does not, before its delegate sees it. A received value is taken
// only in exactly this form (fromValue): a peer cannot steer a connection to any other socket.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Value.h"

namespace outside::ipc {

class ListenerEndpoint {
public:
    // A fresh, random address and key.
    static ListenerEndpoint makeUnique();
    // The endpoint a peer sent, or none when the value is not one.
    static std::optional<ListenerEndpoint> fromValue(const Value& value);

    // {"address": text, "key": text}
    Value value() const;
    // The name in the abstract namespace (without its leading zero byte).
    const std::string& address() const { return address_; }
    const std::string& key() const { return key_; }

    friend bool operator==(const ListenerEndpoint&, const ListenerEndpoint&) = default;

private:
    ListenerEndpoint(std::string address, std::string key) : address_(std::move(address)), key_(std::move(key)) {}
    std::string address_;
    std::string key_;
};

}  // namespace outside::ipc
