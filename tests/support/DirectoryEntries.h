// Directory entries compared and printed in test expectations. They sit in
// the namespace of the record's struct, where GoogleTest's comparisons find them.
#pragma once

#include "XFlashLayout.h"

#include <ostream>
#include <tuple>

namespace Velarin::XFlashLayout {

inline bool operator==(const DirectoryEntry& a, const DirectoryEntry& b)
{
    return std::tie(a.name, a.startBlock, a.size, a.timestamp) ==
           std::tie(b.name, b.startBlock, b.size, b.timestamp);
}

inline void PrintTo(const DirectoryEntry& e, std::ostream* out)
{
    *out << "{\"" << e.name << "\", start " << e.startBlock << ", size " << e.size << ", time " << e.timestamp
         << "}";
}

} // namespace Velarin::XFlashLayout
