#include "RunSteps.h"

#include "Messages.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Velarin {

std::string Role::read(std::size_t index)
{
    return "read " + std::to_string(index + 1);
}

namespace {

Failure failureOf(const Exception& error, const RunFile& file, FailureKind kind, std::string message)
{
    return Failure{{file.role, file.path, error.getReason(), error.getHint()}, kind, std::move(message)};
}

// A path as one word of a POSIX shell command: as it is when that is safe,
// else in single quotes.
std::string shellWord(const std::string& path)
{
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("/._-+,:@%", c) != nullptr;
    });
    if (plain)
        return path;
    std::string word = "'";
    for (const char c : path)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string describeNotice(const char* title, const Notice& notice)
{
    return title + notice.role + ": " + notice.reason + "\n" + notice.hint + "\n";
}

} // namespace

Failure currentFailure(const RunFile& file)
{
    // The order of the window's message boxes: most derived first.
    try {
        throw;
    } catch (const IOError& error) {
        return failureOf(error, {file.role, error.getPath()}, FailureKind::io, Messages::ioError(error.getPath()));
    } catch (const LostBlockError& error) {
        return failureOf(error, file, FailureKind::lostBlock, Messages::inconsistency());
    } catch (const OutOfBlocksError& error) {
        return failureOf(error, file, FailureKind::outOfBlocks, Messages::outOfBlocks());
    } catch (const Exception& error) {
        return failureOf(error, file, FailureKind::other, Messages::unhandled(error.getFile(), error.getLine()));
    }
}

Failure refusal(const char* sourceFile, int line, const RunFile& file, const std::string& reason,
                const std::string& hint)
{
    return Failure{{file.role, file.path, reason, hint}, FailureKind::other, Messages::unhandled(sourceFile, line)};
}

Failure misuse(const RunFile& file, const std::string& reason, const std::string& hint)
{
    return Failure{{file.role, file.path, reason, hint}, FailureKind::misuse, std::string()};
}

XNandFlashUPtr loadDump(const RunFile& file, std::vector<Notice>& warnings)
{
    XNandFlashUPtr image(new XNandFlash(file.path));
    const std::uint64_t fileBytes = image->getLoadedFileSize();
    if (fileBytes > image->getImageSize())
        warnings.push_back({file.role, file.path, describeDumpSize(fileBytes, image->getImageSize()),
                            dumpSizeHint(fileBytes, image->getImageSize())});
    return image;
}

std::string cliCommand(const std::string& command, const std::vector<std::string>& paths)
{
    const bool optionLike =
        std::any_of(paths.begin(), paths.end(), [](const std::string& path) { return path.rfind('-', 0) == 0; });
    std::string text = "velarin-cli " + command + (optionLike ? " --" : "");
    for (const std::string& path : paths)
        text += " " + shellWord(path);
    return text;
}

std::string describeFailure(const Failure& failure)
{
    return describeNotice("Reason: ", failure);
}

std::string describeWarning(const Notice& warning)
{
    return describeNotice("Warning: ", warning);
}

} // namespace Velarin
