// The system's disk on Windows: handles, the wide-character calls and the
// system's own words for its error codes. Windows has no files without a
// name, so every new file is created by name.
#include "Disk.h"

#include "SystemDisk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <windows.h>

namespace Velarin {

namespace {

// --- Texts ------------------------------------------------------------------

using SystemDisk::isADirectory;
using SystemDisk::isATerminal;
using SystemDisk::noUnnamedFiles;
using SystemDisk::nothingWritten;

const char* const notUtf8 = "the path is not valid UTF-8";
const char* const readOnlyFile = "Permission denied (the file is read-only)";
// Some systems' words ("Sharing violation") do not say who holds it.
const char* const heldByAnotherProgram = " (another program is using the file)";

std::string systemErrorWords(DWORD code)
{
    return "system error " + std::to_string(code);
}

std::string trailingCharacterReason(char last)
{
    return std::string("the name ends in a ") + (last == '.' ? "dot" : "space") + ", which Windows drops from file names";
}

const char* const controlCharacterReason = "the name holds a control character, which Windows does not allow";

std::string reservedCharacterReason(char reserved)
{
    return std::string("the name holds '") + reserved + "', which Windows does not allow in file names";
}

// `device` is the upper-case stem that refusedName found, so "nul.bin" is told as NUL.
std::string deviceNameReason(const std::string& device)
{
    return device + " is the name of a device on Windows, whatever follows its dot";
}

// --- The system's calls -----------------------------------------------------

constexpr DWORD largestTransfer = 1u << 30;

// Converts UTF-8 to the UTF-16 that the wide calls take. An empty result means that the path was
// empty or not valid UTF-8, and callers must test for it before they use the path.
std::wstring widen(const std::string& path)
{
    // The first call only measures. As the size is passed explicitly, the length counts no
    // terminating null; the wstring supplies its own.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                           static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(),
                        length);
    return wide;
}

// Two rows steer more than the cause: failedWithLastError adds words for Cause::inUse, and rename
// looks further on Cause::notPermitted. Moving a code into or out of either row changes that too.
Cause causeOf(DWORD code)
{
    return SystemDisk::causeOf(code, {
        {Cause::notFound, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE}},
        {Cause::notPermitted, {ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT}},
        {Cause::noSpace, {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}},
        {Cause::inUse, {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}},
        {Cause::nameTaken, {ERROR_FILE_EXISTS}},
        {Cause::badName, {ERROR_INVALID_NAME}},
    });
}

// "cannot open: " and the system's words for the last error, as UTF-8
// without the final full stop.
Status failedWithLastError(const char* step)
{
    // Must come first: the calls below can overwrite the thread's last error. For the same reason
    // callers come here straight after the call that failed.
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the buffer argument, hence the cast of &text. FORMAT_MESSAGE_IGNORE_INSERTS leaves
    // placeholders such as %1 alone, as no arguments are passed for them.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        // Measures first, then converts into the resized string. Both calls pass the length, so no
        // terminating null ends up in the message.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        message.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), bytes, nullptr, nullptr);
    }
    // If no text was found, `text` is still null, which LocalFree accepts.
    LocalFree(text);
    // System messages usually end in a full stop and a line break; taking off one character at a
    // time removes them in whatever order they stand.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    // Reached when the system has no text for the code or trimming left nothing, so the user still
    // gets the number.
    if (message.empty())
        message = systemErrorWords(code);
    const Cause cause = causeOf(code);
    if (cause == Cause::inUse)
        message += heldByAnotherProgram;
    return Status::cannot(step, message, cause);
}

// False also when the attributes cannot be read, as for a missing path; openToRead then goes on to
// the open, which yields the real error.
bool isDirectory(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Disk::Handle carries the Windows HANDLE itself, converted back and forth by these two functions;
// there is no table behind it.
HANDLE handleOf(Disk::Handle file) { return reinterpret_cast<HANDLE>(file); }

Disk::Handle handleFor(HANDLE file) { return reinterpret_cast<Disk::Handle>(file); }

// Why Windows would not give a file the last name of `path`, if it would
// not: a device's name, which opens the device whatever the extension; a
// character it keeps for paths, streams and patterns; or a dot or space at
// the end, which it drops, so that another file than the one named would be
// written.
std::optional<std::string> refusedName(const std::string& path)
{
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // the name.
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    // "C:name" names a file in drive C's current folder.
    const bool onDrive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
    // Equal sizes mean that the path has no separator. The drive must go before the character
    // check, which would refuse its colon: "C:dump.bin" becomes "dump.bin", while
    // "folder\C:dump.bin" keeps the colon and is refused.
    if (name.size() == path.size() && onDrive)
        name.erase(0, 2);
    // A path that ends in a separator, or is just "C:", has no last name to judge and is not
    // refused here.
    if (name.empty())
        return std::nullopt;
    if (name.back() == '.' || name.back() == ' ')
        return trailingCharacterReason(name.back());
    for (const char c : name) {
        // Must stay ahead of strchr, which also matches the null that ends its string: a null byte
        // in the name would otherwise be told as a reserved character. The cast keeps UTF-8 bytes
        // above 0x7F, negative where char is signed, from counting as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return std::string(controlCharacterReason);
        if (std::strchr("<>:\"|?*", c) != nullptr)
            return reservedCharacterReason(c);
    }
    // Only the part before the first dot decides, without the spaces that end it: "con .tar.gz"
    // gives "con ", then "con", and in upper case "CON".
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    // Exactly one digit must follow: "com1.log" has the stem COM1 and is refused, while "COM10"
    // has five characters and passes.
    const bool numbered = stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
                          std::isdigit(static_cast<unsigned char>(stem[3]));
    if (numbered || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return deviceNameReason(stem);
    return std::nullopt;
}

// The identity of the existing file at `path`, through any spelling of it.
std::optional<BY_HANDLE_FILE_INFORMATION> identify(const std::string& path)
{
    const std::wstring wide = widen(path);
    // Access 0 asks for no right to the contents, and sharing everything keeps this open from
    // getting in the way of other programs. FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be
    // opened too.
    const HANDLE file = wide.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                                        FILE_SHARE_DELETE,
                                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    // Closed before the result is looked at, so neither way out leaks the handle.
    CloseHandle(file);
    if (!known)
        return std::nullopt;
    return information;
}

class WindowsDisk : public Disk {
public:
    Result<Handle> openToRead(const std::string& path) override
    {
        if (path == standardInput) {
            // A handle of its own, which is closed like a file's.
            HANDLE input = INVALID_HANDLE_VALUE;
            // Duplicating lets the caller close what it gets without closing the process's own
            // standard input.
            if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(), &input, 0,
                                 FALSE, DUPLICATE_SAME_ACCESS))
                return failedWithLastError(Step::open);
            DWORD mode = 0;
            // GetConsoleMode succeeds only on a console, so success means that nothing was piped
            // or redirected; the mode itself is not used. The duplicate has to be closed here, as
            // the caller gets no handle.
            if (GetConsoleMode(input, &mode)) {
                CloseHandle(input);
                return isATerminal;
            }
            return handleFor(input);
        }
        const std::wstring wide = widen(path);
        if (wide.empty())
            return Status::cannot(Step::open, notUtf8);
        // Asked before the open because CreateFileW, without FILE_FLAG_BACKUP_SEMANTICS, refuses a
        // directory with ERROR_ACCESS_DENIED, which would be told as a missing permission.
        if (isDirectory(wide))
            return isADirectory;
        // Sharing only reads keeps other programs from writing to the file while it is open. If
        // one already has it open for writing, the open fails and is told as Cause::inUse.
        const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return failedWithLastError(Step::open);
        return handleFor(file);
    }

    // May deliver fewer bytes than asked for, so a caller that needs them all must call again; 0
    // for a nonzero `size` means the end.
    Result<std::size_t> read(Handle file, std::uint8_t* data, std::size_t size) override
    {
        DWORD got = 0;
        // The count is a DWORD, so larger requests are cut to 1 GiB. A plain cast would turn a
        // request for 4 GiB into 0 bytes, which would look like the end of the file.
        if (ReadFile(handleOf(file), data, size < largestTransfer ? static_cast<DWORD>(size) : largestTransfer, &got,
                     nullptr))
            return std::size_t{got};
        // A pipe reports its end as a broken pipe.
        if (GetLastError() == ERROR_BROKEN_PIPE)
            return std::size_t{0};
        return failedWithLastError(Step::read);
    }

    // Compares what the paths lead to, not how they are spelled. If either file cannot be
    // identified, the answer is false.
    bool sameFile(const std::string& first, const std::string& second) override
    {
        if (first == standardInput || second == standardInput)
            return false;
        const std::optional<BY_HANDLE_FILE_INFORMATION> a = identify(first);
        // The second file is looked up only if the first was found, so a value in `b` implies one
        // in `a`, and the line below may dereference both.
        const std::optional<BY_HANDLE_FILE_INFORMATION> b = a ? identify(second) : std::nullopt;
        // A file index is unique only within its volume, so the volume's serial number has to
        // match as well.
        return b && a->dwVolumeSerialNumber == b->dwVolumeSerialNumber && a->nFileIndexHigh == b->nFileIndexHigh &&
               a->nFileIndexLow == b->nFileIndexLow;
    }

    bool isRegularFile(const std::string& path) override
    {
        if (path == standardInput)
            return false;
        const std::wstring wide = widen(path);
        std::error_code error;
        // The overload with an error code reports trouble there instead of throwing; a path that
        // cannot be examined counts as not regular.
        return !wide.empty() && std::filesystem::is_regular_file(std::filesystem::path(wide), error);
    }

    // Windows programs write to a link's target themselves when they open it;
    // the rename replaces the name the user chose.
    Result<std::string> resolveLinks(const std::string& path) override { return path; }

    Status checkReplaceable(const std::string& target) override
    {
        const std::wstring wide = widen(target);
        if (wide.empty())
            return Status::cannot(Step::create, notUtf8);
        // Judged from the spelling alone, before the system is asked, so a refused name is told
        // whether or not something exists there.
        if (const std::optional<std::string> refused = refusedName(target))
            return Status::cannot(Step::create, *refused, Cause::badName);
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        // Nothing to replace is the normal case for a new file. Any other failure to read the
        // attributes passes here as well.
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return Status::success();
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return isADirectory;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return Status::cannot(Step::write, readOnlyFile, Cause::notPermitted);
        return Status::success();
    }

    // An existing `path` fails with ERROR_FILE_EXISTS, whose cause is Cause::nameTaken.
    Result<Handle> create(const std::string& path, const std::string&) override
    {
        const std::wstring wide = widen(path);
        if (wide.empty())
            return Status::cannot(Step::create, notUtf8);
        // CREATE_NEW makes the existence check and the creation one step, so a file that appears
        // in between is not overwritten. Share mode 0 keeps others from opening the file until it
        // is closed.
        const HANDLE created =
            CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE)
            return failedWithLastError(Step::create);
        return handleFor(created);
    }

    // The plain replace serves here.
    Result<Handle> createUnnamed(const std::string&, const std::string&) override
    {
        return Status::cannot(Step::create, noUnnamedFiles);
    }

    Status name(Handle, const std::string&) override { return Status::cannot(Step::nameNewFile, noUnnamedFiles); }

    Status write(Handle file, const std::uint8_t* data, std::size_t size) override
    {
        // WriteFile may take less than it was given, so the loop advances by `put`: 2.5 GiB goes
        // out as 1, 1 and 0.5 GiB if each call takes all it is offered. A size of 0 succeeds
        // without a call.
        while (size > 0) {
            DWORD put = 0;
            const DWORD wanted = size < largestTransfer ? static_cast<DWORD>(size) : largestTransfer;
            if (!WriteFile(handleOf(file), data, wanted, &put, nullptr))
                return failedWithLastError(Step::write);
            // A call that succeeds but takes nothing would otherwise repeat forever.
            if (put == 0)
                return Status::cannot(Step::write, nothingWritten);
            data += put;
            size -= put;
        }
        return Status::success();
    }

    Status sync(Handle file) override
    {
        return FlushFileBuffers(handleOf(file)) ? Status::success() : failedWithLastError(Step::sync);
    }

    Status close(Handle file) override
    {
        return CloseHandle(handleOf(file)) ? Status::success() : failedWithLastError(Step::close);
    }

    Status rename(const std::string& from, const std::string& to) override
    {
        const std::wstring source = widen(from);
        const std::wstring target = widen(to);
        if (source.empty() || target.empty())
            return Status::cannot(Step::replace, notUtf8);
        // Without MOVEFILE_COPY_ALLOWED a target on another volume is a failure, not a copy
        // followed by a delete.
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return Status::success();
        // Taken before the probe below, whose CreateFileW sets a last error of its own.
        const Status refused = failedWithLastError(Step::replace);
        // Windows refuses to replace a file that another program holds open
        // as it refuses a read-only one; only asking for the right to delete
        // it tells the two apart.
        if (refused.cause() == Cause::notPermitted) {
            // Shares everything and opens only what exists, so the probe neither creates nor
            // changes a file. It meets a sharing violation when another program holds the target
            // without sharing deletion.
            const HANDLE held = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                                        FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            // Here the last error is the probe's, so the user reads that the file is in use
            // instead of that access was denied.
            if (held == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
                return failedWithLastError(Step::replace);
            if (held != INVALID_HANDLE_VALUE)
                CloseHandle(held);
        }
        return refused;
    }

    // MOVEFILE_WRITE_THROUGH has made the rename durable already.
    Status createDirectory(const std::string& path) override
    {
        const std::wstring folder = widen(path);
        if (folder.empty())
            return Status::cannot(Step::createFolder, notUtf8);
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return Status::success();
        const Status refused = failedWithLastError(Step::createFolder);
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return refused;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Status::success() : SystemDisk::fileInPlaceOfFolder;
    }

    Status syncDirectory(const std::string&) override { return Status::success(); }

    // Reports nothing: a file that cannot be deleted stays, and a path that is not valid UTF-8
    // widens to an empty one, for which DeleteFileW fails.
    void remove(const std::string& path) override { DeleteFileW(widen(path).c_str()); }

    unsigned long processId() override { return GetCurrentProcessId(); }
};

} // namespace

Disk& systemDisk()
{
    // Built on the first call and shared by all later ones; C++ makes this initialization happen
    // once even if threads race to it.
    static WindowsDisk disk;
    return disk;
}

} // namespace Velarin
