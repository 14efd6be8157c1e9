#include "Exception.h"

#include <utility>

namespace Velarin {

Exception::Exception(const char* file, int line) noexcept : file(file), line(line) {}
Exception::~Exception() = default;

const char* Exception::getFile() const noexcept { return file; }
int Exception::getLine() const noexcept { return line; }

LogicException::~LogicException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
NullPointerException::~NullPointerException() = default;
RuntimeError::~RuntimeError() = default;

IOError::IOError(const char* file, int line, const std::string& path)
    : RuntimeError(file, line), path(std::make_shared<const std::string>(path)) {}
IOError::~IOError() = default;

const std::string& IOError::getPath() const noexcept { return *path; }

LostBlockError::LostBlockError(const char* file, int line, std::uint16_t block) noexcept
    : RuntimeError(file, line), block(block) {}
LostBlockError::~LostBlockError() = default;

std::uint16_t LostBlockError::getBlock() const noexcept { return block; }

OutOfBlocksError::~OutOfBlocksError() = default;

} // namespace Velarin
