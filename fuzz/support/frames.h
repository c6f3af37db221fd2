#pragma once
// The wire bytes of a built message, for harnesses that play a peer.
#include <vector>

#include "net/netmessage.h"

namespace fuzzsupport {

inline std::vector<unsigned char> Frame(net::NetMessage* raw) {
  net::MessageRef msg(raw);
  unsigned char header[5];
  msg->WriteHeader(header);
  std::vector<unsigned char> out(header, header + 5);
  if (msg->GetSize()) out.insert(out.end(), msg->GetData(), msg->GetData() + msg->GetSize());
  return out;
}

}  // namespace fuzzsupport
