// Unix-domain sockets: addresses, streams, listeners, datagrams, peer
// credentials and ancillary data.
#pragma once

#include "std/src/os/unix/net/datagram.hpp"

namespace zelk::std::os::unix::net {

using addr::SocketAddr;
using ancillary::AncillaryData;
using ancillary::AncillaryError;
using ancillary::Messages;
using ancillary::ScmCredentials;
using ancillary::ScmRights;
using ancillary::SocketAncillary;
using ancillary::SocketCred;
using datagram::UnixDatagram;
using stream::Incoming;
using stream::UnixListener;
using stream::UnixStream;

}  // namespace zelk::std::os::unix::net
