// How a step that reaches the system went: a Status, or a Result that holds
// the step's value when it succeeded. A failure carries words for the user
// ("cannot open: No such file or directory") and the cause the user can act
// on; the caller raises the program's error from it.
#pragma once

#include <string>
#include <utility>

namespace Velarin {

// What lies behind a failure, as far as it decides what the user does next.
enum class Cause {
    notFound,     // the file, or a folder on its path, does not exist
    isDirectory,  // a folder where a file was expected
    notAFolder,   // a file where a folder is to be created
    notAFile,     // a device, a pipe or a socket where a file is to be replaced
    notPermitted, // no access, or a read-only file, folder or disk
    noSpace,      // the disk or the user's quota is full, or the file too large
    inUse,        // another program holds the file
    nameTaken,    // a file to be created exists already
    badName,      // a name the system does not allow for a file
    other,
};

// The steps on a file that a failure names, "cannot <step>: …", alike on
// every system.
namespace Step {
inline constexpr const char* open = "open";
inline constexpr const char* read = "read";
inline constexpr const char* followLink = "follow the link";
inline constexpr const char* create = "create";
inline constexpr const char* nameNewFile = "name the new file";
inline constexpr const char* write = "write";
inline constexpr const char* sync = "sync";
inline constexpr const char* close = "close";
inline constexpr const char* replace = "replace it";
inline constexpr const char* syncFolder = "sync its folder";
inline constexpr const char* createFolder = "create the folder";
inline constexpr const char* keepPermissions = "keep the file's permissions";
} // namespace Step

// How a step went: a success, or a failure in words for the user, "cannot
// open: No such file or directory", with its cause.
class [[nodiscard]] Status {
public:
    static Status success() { return Status(true, std::string(), Cause::other, false); }
    static Status failure(std::string message, Cause cause = Cause::other)
    {
        return Status(false, std::move(message), cause, false);
    }
    // The failure of a step, told as "cannot open: No such file or directory".
    static Status cannot(const char* step, const std::string& words, Cause cause = Cause::other)
    {
        return failure(std::string("cannot ") + step + ": " + words, cause);
    }
    // A failure after the new file has taken the old one's place, such as a
    // folder that cannot be synced.
    static Status failureInPlace(std::string message, Cause cause)
    {
        return Status(false, std::move(message), cause, true);
    }

    bool ok() const { return succeeded; }
    // The failure's words and cause; a success has none to tell.
    const std::string& message() const { return words; }
    Cause cause() const { return reason; }
    // Whether the new bytes are at the path: after a success, and after a
    // failure in place.
    bool newBytesInPlace() const { return succeeded || inPlace; }

private:
    Status(bool succeeded, std::string words, Cause reason, bool inPlace)
        : succeeded(succeeded), words(std::move(words)), reason(reason), inPlace(inPlace)
    {
    }

    bool succeeded;
    std::string words;
    Cause reason;
    bool inPlace;
};

// Throws the LogicException of a Result used against its rules.
[[noreturn]] void rejectResultMisuse(const std::string& reason);

// The value of a step that succeeded, or the failure of one that did not.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : outcome(Status::success()), held(std::move(value)) {}
    // Only a failure: a success has a value to hand.
    Result(Status failure) : outcome(std::move(failure)), held()
    {
        if (outcome.ok())
            rejectResultMisuse("a result was made of a success without its value");
    }

    bool ok() const { return outcome.ok(); }
    const Status& status() const { return outcome; }
    // Only of a result that is ok().
    const T& value() const
    {
        if (!ok())
            rejectResultMisuse("the value of a failed step was asked for: " + outcome.message());
        return held;
    }

private:
    Status outcome;
    T held;
};

} // namespace Velarin
