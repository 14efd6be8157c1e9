// The error tree of Velarin. Every failure the program detects is thrown as
// one of these, by value, and caught by reference. Each error records the
// source file text and line of its throw site; the file text is a literal
// with static storage that the error only points to. Each also carries a
// reason, a sentence a user can act on with the facts of the throw site
// (block, page, the value found and the one expected), and where one helps
// a hint on what to do, in the words of each front end. Copies carry every
// field and never throw.
#pragma once

#include "Hints.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace Velarin {

class Exception : public std::exception {
public:
    Exception(const char* file, int line, const std::string& reason, const Hint& hint = Hint());
    ~Exception() override;

    virtual const char* getFile() const noexcept;
    virtual int getLine() const noexcept;

    // What was found, for example "page 3 of block 10 fails its EDC check".
    const std::string& getReason() const noexcept;
    // What the user can do about it; empty where the reason says enough.
    const std::string& getHint() const noexcept;
    // The same in the window's words.
    const std::string& getWindowHint() const noexcept;

private:
    struct Explanation {
        std::string reason;
        Hint hint;
    };

    const char* file;
    int line;
    // Shared so that copying the error never allocates and never throws.
    std::shared_ptr<const Explanation> explanation;
};

// What to do about an error of the calling code, which no dump can cause.
inline constexpr const char* programFaultHint =
    "This is a fault in Velarin itself: please report it, with the two dumps if you can.";

// Errors of the calling code: an interface rule was broken.
class LogicException : public Exception {
public:
    LogicException(const char* file, int line, const std::string& reason, const Hint& hint = programFaultHint);
    ~LogicException() override;
};

class InvalidArgumentException : public LogicException {
public:
    using LogicException::LogicException;
    ~InvalidArgumentException() override;
};

class NullPointerException : public LogicException {
public:
    using LogicException::LogicException;
    ~NullPointerException() override;
};

// Conditions that arise from the dumps and their contents.
class RuntimeError : public Exception {
public:
    using Exception::Exception;
    ~RuntimeError() override;
};

// A file could not be opened, read or written. Carries the path of that
// file; the reason says what failed and why ("cannot open: No such file or
// directory").
class IOError : public RuntimeError {
public:
    IOError(const char* file, int line, const std::string& path, const std::string& reason,
            const Hint& hint = Hint());
    ~IOError() override;

    const std::string& getPath() const noexcept;

private:
    // Shared so that copying the error never allocates and never throws.
    std::shared_ptr<const std::string> path;
};

// A block is allocated in the block table but no file's chain holds it.
class LostBlockError : public RuntimeError {
public:
    LostBlockError(const char* file, int line, std::uint16_t block, const std::string& reason,
                   const Hint& hint = Hint());
    ~LostBlockError() override;

    virtual std::uint16_t getBlock() const noexcept;

private:
    std::uint16_t block;
};

// No free valid block is left to take the data of a block that must be marked bad.
class OutOfBlocksError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
    ~OutOfBlocksError() override;
};

} // namespace Velarin
