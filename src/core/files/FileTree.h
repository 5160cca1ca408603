// Removing and measuring files and whole trees.
//
// Removal acts on the item the path names as itself (`itemPathOf`): a path that ends in "/"
// or "/." and names a link removes the link, never what the kernel would reach through it.
// Whether anything is at the path is asked of the path as given, so "file/" (which names
// nothing) is answered as gone and left alone. A path holding a NUL byte names nothing and
// is never removed.
#pragma once

#include <cstdint>
#include <string>

namespace oriole::files {

/// Removes the item at the path, a directory with its whole tree, links inside it as links;
/// answers whether nothing is at the path afterwards. A path without an item of its own ("."
/// or ending in "..", `namesItemOfItsOwn`) is never removed and answers false.
bool removeTree(const std::string& path);
/// As removeTree, for an item that is not a directory (a link is removed as a link).
bool removeFile(const std::string& path);

/// What a size counts: the bytes the files hold, or the blocks they take on disk.
enum class SizeMeasure { Logical, OnDisk };

/// The size of the item itself (a link as a link); 0 when nothing is there.
std::uint64_t itemSize(const std::string& path, SizeMeasure measure);
/// The size of a file, or of every item below a directory (links never descended into); 0
/// when nothing is there.
std::uint64_t totalSize(const std::string& path, SizeMeasure measure);

}  // namespace oriole::files
