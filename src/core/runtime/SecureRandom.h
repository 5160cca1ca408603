// Secrets drawn from the kernel's random source.
#pragma once

#include <cstddef>
#include <string>

namespace oriole {

/// `bytes` random bytes as lower-case hex digits; "" when the kernel gives none.
std::string randomHex(std::size_t bytes);

}  // namespace oriole
