// A member holding content compressed by the archiver's method-10 or method-11 encoder, for
// whole-program tests.
#pragma once

#include <cstdint>
#include <string>

#include "archiver/encoders/encoders.h"
#include "support/sfx_run.h"

namespace zum::testing {

// The member data is content encoded with method 10 or 11; its expanded size and CRC follow
// from content.
inline Member encoded_member(std::uint8_t method, const std::string& name,
                             const std::string& content) {
  Member m;
  m.method = method;
  m.name = name;
  const Bytes expanded = bytes_of(content);
  m.data = method == 10 ? encoders::encode_method10(expanded) : encoders::encode_method11(expanded);
  m.expanded = expanded;
  return m;
}

}  // namespace zum::testing
