#include "RunOutcome.h"

#include <utility>

namespace Velarin {

std::string Role::read(std::size_t index)
{
    return "read " + std::to_string(index + 1);
}

namespace {

Failure failureOf(const Exception& error, const RunFile& file, FailureKind kind, Headline headline)
{
    return Failure{{file.role, file.path, error.getReason(), error.getHint(), error.getWindowHint()},
                   kind,
                   headline,
                   error.getFile(),
                   error.getLine()};
}

} // namespace

Notice notice(const RunFile& file, const std::string& reason, const Hint& hint)
{
    return {file.role, file.path, reason, hint.forCommandLine(), hint.forWindow()};
}

Failure currentFailure(const RunFile& file)
{
    // The order of the window's message boxes: most derived first.
    try {
        throw;
    } catch (const IOError& error) {
        return failureOf(error, {file.role, error.getPath()}, FailureKind::io, Headline::ioError);
    } catch (const LostBlockError& error) {
        return failureOf(error, file, FailureKind::lostBlock, Headline::inconsistency);
    } catch (const OutOfBlocksError& error) {
        return failureOf(error, file, FailureKind::outOfBlocks, Headline::outOfBlocks);
    } catch (const Exception& error) {
        return failureOf(error, file, FailureKind::other, Headline::unhandled);
    }
}

Failure refusal(const char* decidedIn, int line, const RunFile& file, const std::string& reason,
                const Hint& hint)
{
    return Failure{notice(file, reason, hint), FailureKind::other, Headline::unhandled, decidedIn, line};
}

Failure plainRefusal(FailureKind kind, Headline headline, const RunFile& file, const std::string& reason,
                     const Hint& hint)
{
    return Failure{notice(file, reason, hint), kind, headline};
}

Failure misuse(const RunFile& file, const std::string& reason, const Hint& hint)
{
    return Failure{notice(file, reason, hint), FailureKind::misuse, Headline::none};
}

} // namespace Velarin
