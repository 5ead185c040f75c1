/*
 * Draws 16 random bytes from the kernel, marks them as a version 4 UUID and spells them in
 * hexadecimal.
 */
#include "platform/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <random>

namespace tolka::platform {

std::string randomUUID() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  // A short read goes on where it stopped; one interrupted by a signal is tried again.
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      std::random_device device;
      for (; filled < sizeof bytes; ++filled) bytes[filled] = static_cast<unsigned char>(device());
    }
  }
  // The high half becomes the version digit: 0xAB turns into 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  // The top two bits become 10: 0xFF turns into 0xBF.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace tolka::platform
