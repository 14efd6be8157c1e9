// Runs a program to completion with its standard output and error captured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Velarin::Testing {

struct ProcessResult {
    int status; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// `fileSizeLimit`, when given, caps the size of files the program may write
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write past it fails instead
// of killing the program): a full disk, as the program sees it. The program
// runs in `workingDirectory` when one is given.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         std::optional<unsigned long> fileSizeLimit = std::nullopt,
                         const std::string& workingDirectory = std::string());

// Runs `program` with `input` sent through a pipe to its standard input,
// as a shell's "|" gives it.
ProcessResult runProgramWithInput(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::vector<std::uint8_t>& input);

// Runs `command` as a user would type it into the system's shell: /bin/sh,
// or the command prompt on Windows.
ProcessResult runInShell(const std::string& command, const std::string& workingDirectory);

// Puts `folder` first on the search path of this program and those it starts.
void putFirstOnSearchPath(const std::string& folder);

} // namespace Velarin::Testing
