// Base class for objects that must never be copied or assigned, such as a
// whole NAND image.
#pragma once

namespace Velarin {

class NonCopyable {
public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;

protected:
    NonCopyable() = default;
    ~NonCopyable() = default;
};

} // namespace Velarin
