#pragma once
// One topology node of a filter: its position in the filter's node list and its type.
#include <cstdint>

#include "platform/ks.h"

class CKsTopologyNode {
 public:
  CKsTopologyNode(uint32_t nodeId, const platform::KsGuid& type) : m_nodeId(nodeId), m_type(type) {}
  uint32_t m_nodeId;
  platform::KsGuid m_type;
};
