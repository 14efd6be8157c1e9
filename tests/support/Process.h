// Runs a program to completion with its standard output and error captured.
#pragma once

#include <string>
#include <vector>

namespace Velarin::Testing {

struct ProcessResult {
    int status; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace Velarin::Testing
