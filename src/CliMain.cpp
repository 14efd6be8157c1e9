#include "CommandLine.h"

#include <iostream>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

// The arguments as UTF-8, which the core takes for paths on Windows: the
// narrow argv would lose characters outside the console's code page.
std::vector<std::string> utf8Arguments()
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), length, nullptr, nullptr);
        arguments.push_back(argument);
    }
    LocalFree(wide);
    return arguments;
}

int main()
{
    SetConsoleOutputCP(CP_UTF8);
    return Velarin::CommandLine(std::cout, std::cerr).run(utf8Arguments());
}
#else
int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return Velarin::CommandLine(std::cout, std::cerr).run(arguments);
}
#endif
