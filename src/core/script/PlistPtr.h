// Ownership of libplist nodes.
#pragma once

#include <plist/plist.h>

#include <memory>

namespace oriole {

struct PlistDeleter {
    void operator()(void* node) const {
        if (node) plist_free(node);
    }
};
/// A property-list node (and the tree under it), freed with it.
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

}  // namespace oriole
