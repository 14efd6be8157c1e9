#include "support/Process.h"

#include "support/TempDirectory.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Velarin::Testing {

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         std::optional<unsigned long> fileSizeLimit, const std::string& workingDirectory)
{
    TempDirectory captures;
    const std::string outPath = captures.file("out");
    const std::string errPath = captures.file("err");

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0)
            _exit(127);
        if (fileSizeLimit) {
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {*fileSizeLimit, *fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);

    const std::vector<std::uint8_t> out = readFile(outPath);
    const std::vector<std::uint8_t> err = readFile(errPath);
    return ProcessResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(out.begin(), out.end()),
                         std::string(err.begin(), err.end())};
}

} // namespace Velarin::Testing
