/*
 * Divides by the base once before the loop, so KB is the smallest unit shown: 500 bytes is
 * "0.5KB", and 0 is raised to "0.1KB".
 */
#include "core/files/SizeText.h"

#include <glib.h>

#include <algorithm>
#include <iterator>

namespace oriole::files {

std::string fileSizeString(std::uint64_t size, bool si) {
    static constexpr const char* kUnits[] = {"Bytes", "KB", "MB", "GB", "TB",
                                             "PB",    "EB", "ZB", "YB"};
    const double base = si ? 1000.0 : 1024.0;
    double amount = static_cast<double>(size) / base;
    std::size_t unit = 1;
    // The test is strictly greater: 1048576 bytes at base 1024 stays "1024.0KB".
    while (amount > base && unit + 1 < std::size(kUnits)) {
        amount /= base;
        ++unit;
    }
    amount = std::max(amount, 0.1);
    // Always a decimal point, whatever the locale.
    char number[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(number, sizeof number, "%0.1f", amount);
    return std::string(number) + kUnits[unit];
}

}  // namespace oriole::files
