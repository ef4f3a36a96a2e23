/*
 * Closes the held descriptor when replaced, unless handed the same number, and duplicates it on
 * request.
 */
#include "Outside/Base/OwnedFd.h"

#include <fcntl.h>
#include <unistd.h>

namespace outside {

void OwnedFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

OwnedFd OwnedFd::duplicate() const {
    if (fd_ < 0) return OwnedFd();
    return OwnedFd(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
}

}  // namespace outside
