// Sockets of the till's servers kept from the programs the till starts
// (printing tools): Asio opens and accepts without close-on-exec, and a child
// holding a listening socket keeps its port taken after the server stops.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace pos_core::hub {

// Gives `acceptor` a socket that is close-on-exec from its creation, so there
// is no moment a started program could inherit it.
inline void open_close_on_exec(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp::endpoint& at,
                               boost::system::error_code& ec) {
  const int fd = ::socket(at.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    ec = boost::system::error_code(errno, boost::system::system_category());
    return;
  }
  acceptor.assign(at.protocol(), fd, ec);
  if (ec) ::close(fd);
}

// Marks an accepted connection close-on-exec (Asio has no accept4), so a
// program started later does not hold it open after the server ends it.
inline void keep_from_children(boost::asio::ip::tcp::socket& socket) {
  ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
}

}  // namespace pos_core::hub
