// The findings of the image check compared and printed whole, so that a
// test names each finding it expects and GoogleTest shows what it got.
#pragma once

#include "ImageCheck.h"

#include <ostream>
#include <string>

namespace Velarin {

inline bool operator==(const ImageCheck::Finding& a, const ImageCheck::Finding& b)
{
    return a.kind == b.kind && a.text == b.text && a.block == b.block && a.page == b.page && a.file == b.file;
}

inline void PrintTo(const ImageCheck::Finding& finding, std::ostream* out)
{
    *out << "{" << static_cast<int>(finding.kind) << ", \"" << finding.text << "\", block "
         << (finding.block ? std::to_string(*finding.block) : "-") << ", page "
         << (finding.page ? std::to_string(*finding.page) : "-") << ", file \"" << finding.file << "\"}";
}

} // namespace Velarin
