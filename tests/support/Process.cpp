/*
 * Runs a child program to its end and returns its exit status with all it wrote. The public
 * functions lead to `captured`, which makes a temporary directory and passes two paths in it to
 * the system's own `runAndWait`. The child's output and error go to those files rather than to
 * pipes, so a child that writes much cannot stall while its input is still being sent. The order
 * is fixed: start the child, send the input, close the pipe, wait, and only then read the files
 * back.
 */
#include "support/Process.h"

#include "support/Platform.h"
#include "support/TempDirectory.h"

#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Velarin::Testing {

namespace {

// What a program wrote, byte for byte: velarin-cli ends its lines with "\n"
// on every system.
std::string textOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

#ifdef _WIN32

// One argument as CommandLineToArgvW and the C runtime split it back:
// quoted, with backslashes doubled only before a quote.
std::wstring quotedArgument(const std::wstring& argument)
{
    // An empty argument has to be quoted as "", or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes is held back until the next character shows what it means. Before a
        // quote, one backslash becomes three: two stand for the backslash itself and the third
        // escapes the quote. Before any other character the run is copied unchanged.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Creates the file, or empties an existing one, and returns a handle that a child can inherit. The
// caller has to close it.
HANDLE inheritableFile(const std::wstring& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create a file for a program's output");
    return file;
}

// Runs `commandLine`, with `application` or else the program its first word
// names, and waits for it to end; `input`, when given, is sent through a
// pipe to its standard input.
int runAndWait(const wchar_t* application, std::wstring commandLine, const std::string& workingDirectory,
               const std::string& outPath, const std::string& errPath, const std::vector<std::uint8_t>* input)
{
    const HANDLE out = inheritableFile(widePath(outPath));
    const HANDLE err = inheritableFile(widePath(errPath));
    HANDLE pipeRead = nullptr;
    HANDLE pipeWrite = nullptr;
    if (input != nullptr) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // Both ends are created inheritable, then the write end is taken out of inheritance. A
        // child holding its own copy of the write end would never see the end of its input.
        if (!CreatePipe(&pipeRead, &pipeWrite, &inherit, 0) ||
            !SetHandleInformation(pipeWrite, HANDLE_FLAG_INHERIT, 0))
            throw std::runtime_error("cannot make a pipe");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Without input the child shares this program's standard input.
    startup.hStdInput = input != nullptr ? pipeRead : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring directory = widePath(workingDirectory);
    // Wine on a busy machine now and then loses a program as it starts, and
    // says so with ERROR_INTERNAL_ERROR: such a start is made again, twice
    // at most.
    bool started = false;
    // Starting with the retry code lets the first attempt pass the loop's condition.
    DWORD error = ERROR_INTERNAL_ERROR;
    for (int attempt = 0; !started && error == ERROR_INTERNAL_ERROR && attempt < 3; ++attempt) {
        // CreateProcessW may write into the command line, hence the by-value string and `data()`.
        // A null directory starts the child in this program's current one.
        started = CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 workingDirectory.empty() ? nullptr : directory.c_str(), &startup, &process) != 0;
        error = started ? ERROR_SUCCESS : GetLastError();
    }
    CloseHandle(out);
    CloseHandle(err);
    if (input != nullptr) {
        // The read end is closed before any writing. If it stayed open here, a write to a child
        // that had already ended could block on a full pipe instead of failing.
        CloseHandle(pipeRead);
        // A program that stops reading ends the writing.
        DWORD put = 0;
        for (std::size_t sent = 0; started && sent < input->size(); sent += put)
            if (!WriteFile(pipeWrite, input->data() + sent, static_cast<DWORD>(input->size() - sent), &put, nullptr))
                break;
        // Closing the write end is what tells the child that its input is complete, so it must
        // come before the wait.
        CloseHandle(pipeWrite);
    }
    // Checked only now, so that the files and the pipe are closed before the throw.
    if (!started)
        throw std::runtime_error("cannot start a program: error " + std::to_string(error));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

// Builds the single command line that Windows takes, with the program itself as its first word, as
// a child expects in argv[0].
int runAndWait(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingDirectory, const std::string& outPath, const std::string& errPath,
               const std::vector<std::uint8_t>* input)
{
    std::wstring commandLine = quotedArgument(widePath(program));
    for (const std::string& argument : arguments)
        commandLine += L" " + quotedArgument(widePath(argument));
    return runAndWait(widePath(program).c_str(), commandLine, workingDirectory, outPath, errPath, input);
}

#else

// Returns the exit status, or -1 when a signal ended the child. A status of 127 can also mean that
// the child failed in its own setup or in execv.
int runAndWait(const std::string& program, const std::vector<std::string>& arguments,
               std::optional<unsigned long> fileSizeLimit, const std::string& workingDirectory,
               const std::string& outPath, const std::string& errPath, const std::vector<std::uint8_t>* input)
{
    // The pointers borrow from `program` and `arguments`; execv does not change the strings. The
    // list is built before the fork because allocating memory is not async-signal-safe.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (input != nullptr && ::pipe(pipeEnds) != 0)
        throw std::runtime_error("cannot make a pipe");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        // Both original ends are closed once the read end is descriptor 0; a write end left open
        // in the child would keep its input from ever ending.
        if (input != nullptr && (dup2(pipeEnds[0], 0) < 0 || close(pipeEnds[0]) != 0 || close(pipeEnds[1]) != 0))
            _exit(127);
        // Changing directory after the output files are open keeps relative output paths relative
        // to the parent's directory. A relative `program`, however, is looked up from the new one.
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0)
            _exit(127);
        if (fileSizeLimit) {
            // An ignored signal stays ignored across execv, so the started program gets an error
            // from write instead of being killed.
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {*fileSizeLimit, *fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. `_exit` skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
    if (input != nullptr) {
        ::close(pipeEnds[0]);
        // A program that stops reading ends the writing, without a SIGPIPE.
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        // A write may take only part of the data, so the loop goes on from what was accepted.
        for (std::size_t sent = 0; sent < input->size();) {
            const ssize_t put = ::write(pipeEnds[1], input->data() + sent, input->size() - sent);
            if (put <= 0)
                break;
            sent += static_cast<std::size_t>(put);
        }
        ::close(pipeEnds[1]);
        std::signal(SIGPIPE, previous);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

// Runs a program through `run`, which is given the files to send its
// standard output and error to, and yields the exit status.
template <typename Run>
ProcessResult captured(const Run& run)
{
    // The directory lives until this function returns, so both files are copied into strings
    // before it is removed.
    TempDirectory captures;
    const std::string outPath = captures.file("out");
    const std::string errPath = captures.file("err");
    const int status = run(outPath, errPath);
    return ProcessResult{status, textOf(readFile(outPath)), textOf(readFile(errPath))};
}

// Runs `program` with `input`, when given, on its standard input.
ProcessResult runWithInput(const std::string& program, const std::vector<std::string>& arguments,
                           std::optional<unsigned long> fileSizeLimit, const std::string& workingDirectory,
                           const std::vector<std::uint8_t>* input)
{
#ifdef _WIN32
    if (fileSizeLimit)
        throw std::logic_error(noFileSizeLimitOnWindows);
    return captured([&](const std::string& outPath, const std::string& errPath) {
        return runAndWait(program, arguments, workingDirectory, outPath, errPath, input);
    });
#else
    return captured([&](const std::string& outPath, const std::string& errPath) {
        return runAndWait(program, arguments, fileSizeLimit, workingDirectory, outPath, errPath, input);
    });
#endif
}

} // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         std::optional<unsigned long> fileSizeLimit, const std::string& workingDirectory)
{
    return runWithInput(program, arguments, fileSizeLimit, workingDirectory, nullptr);
}

ProcessResult runProgramWithInput(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::vector<std::uint8_t>& input)
{
    // The pointer is non-null even for an empty `input`, so the child then gets a pipe that ends
    // at once, not this program's own standard input.
    return runWithInput(program, arguments, std::nullopt, std::string(), &input);
}

ProcessResult runInShell(const std::string& command, const std::string& workingDirectory)
{
#ifdef _WIN32
    // With /s the prompt takes everything between the outer quotes as typed.
    return captured([&](const std::string& outPath, const std::string& errPath) {
        return runAndWait(nullptr, L"cmd.exe /s /c \"" + widePath(command) + L"\"", workingDirectory, outPath,
                          errPath, nullptr);
    });
#else
    // The whole command is one argument to -c, so the shell does all the splitting and quoting.
    return runProgram("/bin/sh", {"-c", command}, std::nullopt, workingDirectory);
#endif
}

// Changes this process's own environment, which children started later inherit. Each further call
// puts its folder ahead of the earlier ones.
void putFirstOnSearchPath(const std::string& folder)
{
#ifdef _WIN32
    // The first call returns the length with the final null, the second without it: for a PATH of
    // four characters, 5 and then 4. The resize thus drops the null, which would otherwise cut the
    // joined value short.
    const DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(length, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), length));
    SetEnvironmentVariableW(L"PATH", (widePath(folder) + L";" + path).c_str());
#else
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (folder + ":" + (path != nullptr ? path : "")).c_str(), 1);
#endif
}

} // namespace Velarin::Testing
