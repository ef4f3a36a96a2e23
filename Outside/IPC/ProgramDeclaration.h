// How a process that is not dumpable tells its peer which program it runs.
//
// Programs that others trust for the program they run make themselves not dumpable
// (ProcessHardening.h), and the kernel then shows their /proc/<pid>/exe to root alone: a service
// of the same user could not tell which program called it. So right after it connects, and
// right after it accepts a connection, such a process sends one declaration packet first: the
// wire format's header with type Declaration and no body, carrying one descriptor, an O_PATH
// descriptor of its own /proc/self/exe. The receiver reads it before anything else on the
// connection and takes it only under AuditToken::acceptDeclaredProgram()'s rules; the sender
// of the packet must be the connected process itself. A dumpable process sends none: its
// program is the kernel's to tell.
//
// Thread-safe; each call works on one socket that no other thread reads at the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "Outside/Base/Result.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/SeqPacketSocket.h"

namespace outside::ipc {

// How long a receiver waits for the declaration of a peer whose program it cannot read.
inline constexpr std::chrono::milliseconds kDeclarationWait{2000};

// Sends this process's declaration on `socket` when this process is not dumpable.
Status declareProgram(const SeqPacketSocket& socket);
// Sends a declaration of `program` (an open descriptor) whatever this process is (tests).
Status sendDeclaration(const SeqPacketSocket& socket, int program);

// When `token`'s program is hidden (AuditToken::needsDeclaredProgram()), waits at most `wait`
// for the peer's declaration on `socket` and takes it when it counts. A first packet of another
// kind is left where it is. Says why a declaration did not count, for the log; no declaration
// in time is no error (the peer then has no program this process can name).
Status awaitDeclaredProgram(const SeqPacketSocket& socket, AuditToken& token,
                            std::chrono::milliseconds wait = kDeclarationWait);

// True for a declaration packet (one that comes late is dropped by the reader).
bool isDeclarationPacket(std::span<const std::uint8_t> packet);

}  // namespace outside::ipc
