#pragma once

#include <string_view>

#include <QString>

namespace mirel::UnixSocket {

// Opens a Unix stream socket connected to `socketPath` and checks that the
// peer runs as this user (SO_PEERCRED). The path must fit the 104-byte path
// field with its terminating zero.
//   path of 104 bytes or more      MirelError(invalidParams), no attempt made
//   socket creation, connect       MirelError(runtimeCrashed)
//   peer of another user           MirelError(runtimeCrashed)
// The descriptor is close-on-exec; the caller owns it.
int connect(const QString& socketPath);

// Writes all bytes with MSG_NOSIGNAL (a vanished peer is an error, never a
// SIGPIPE). Returns false when a send returns 0 or less.
bool sendAll(int fd, std::string_view bytes);

// Largest UTF-8 path length that fits the address.
inline constexpr int kMaxPathBytes = 103;

} // namespace mirel::UnixSocket
