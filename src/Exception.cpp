/*
 * Builds the error objects and answers their getters. The constructors copy the texts into
 * constant objects behind shared pointers, and nothing changes them afterwards, so an error and
 * its copies answer from the same strings.
 */
#include "Exception.h"

#include <utility>

namespace Velarin {

// The allocation happens here, at the throw site, so running out of memory surfaces as
// std::bad_alloc in place of this error.
Exception::Exception(const char* file, int line, const std::string& reason, const Hint& hint)
    : file(file), line(line), explanation(std::make_shared<const Explanation>(Explanation{reason, hint}))
{
}
Exception::~Exception() = default;

const char* Exception::getFile() const noexcept { return file; }
int Exception::getLine() const noexcept { return line; }
// The reference stays valid while this error or a copy of it lives, since they share one
// Explanation.
const std::string& Exception::getReason() const noexcept { return explanation->reason; }
const std::string& Exception::getHint() const noexcept { return explanation->hint.forCommandLine(); }
const std::string& Exception::getWindowHint() const noexcept { return explanation->hint.forWindow(); }

LogicException::LogicException(const char* file, int line, const std::string& reason, const Hint& hint)
    : Exception(file, line, reason, hint)
{
}
LogicException::~LogicException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
NullPointerException::~NullPointerException() = default;
RuntimeError::~RuntimeError() = default;

// In the initializer the inner `path` is the parameter, which hides the member of the same name.
IOError::IOError(const char* file, int line, const std::string& path, const std::string& reason,
                 const Hint& hint)
    : RuntimeError(file, line, reason, hint), path(std::make_shared<const std::string>(path))
{
}
IOError::~IOError() = default;

const std::string& IOError::getPath() const noexcept { return *path; }

LostBlockError::LostBlockError(const char* file, int line, std::uint16_t block, const std::string& reason,
                               const Hint& hint)
    : RuntimeError(file, line, reason, hint), block(block)
{
}
LostBlockError::~LostBlockError() = default;

std::uint16_t LostBlockError::getBlock() const noexcept { return block; }

OutOfBlocksError::~OutOfBlocksError() = default;

} // namespace Velarin
