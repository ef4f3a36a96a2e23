/*
 * Opens a TCP listener that only this machine can reach and returns its descriptor with the port
 * it got. The descriptor does not block, is not inherited across exec, and is the caller's to
 * close.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/_LoopbackListener.h"

namespace outside::nimbra {

Result<std::pair<int, std::uint16_t>> listenOnLoopback(std::uint16_t port, const char* what) {
    auto failed = [&] { return QSMakeError(QSErrorCode::InternalError, std::string("Cannot listen ") + what + " on 127.0.0.1:" + std::to_string(port)); };
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return failed();
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    // getsockname overwrites the address with the one really bound: asked for port 0, the system
    // picks a free port, and that one is returned.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1024) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return failed();
    }
    return std::make_pair(fd, static_cast<std::uint16_t>(ntohs(address.sin_port)));
}

}  // namespace outside::nimbra
