// The shape of a binary property list, checked before libplist reads it.
#pragma once

#include <cstdint>
#include <string_view>

namespace oriole {

/// The first bytes of every binary property list.
inline constexpr std::string_view kBplistMagic = "bplist00";

/// Whether the object table of a binary property list nests its containers at most
/// `maxNesting` deep and makes at most 2^21 nodes when libplist reads it (libplist reads every
/// reference anew, so shared containers multiply). libplist recurses once per level, so a
/// deeper list would overflow the stack, and a few hundred bytes of shared references would
/// fill the memory: both are refused before it reads anything. Malformed tables and cycles
/// are refused too; libplist would not read them either.
bool archiveShapeWithin(std::string_view bytes, int maxNesting);

}  // namespace oriole
