#pragma once
// CRC-32 (polynomial 0xEDB88320), the checksum of RAR file data and headers.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kes {

// Continues a running CRC; start with 0.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace kes
