// The one place where host errors become DOS error codes.
#pragma once

#include <cstdint>

namespace dos::host {

// What the failing call was doing: an I/O error reads as a read fault or a write fault.
enum class Operation : std::uint8_t { other, read, write };

std::uint16_t error_from_errno(int error, Operation operation = Operation::other);

}  // namespace dos::host
