#include "CommandLine.h"

#include <iostream>

#ifdef _WIN32
#include <streambuf>
#include <string>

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

// Text for a standard handle, as UTF-8 bytes. A console is given the
// characters themselves, through WriteConsoleW: then every path shows as it
// is named, whatever the console's code page, which stays as the user left
// it. A file or pipe is given the bytes.
class StandardHandleBuffer : public std::streambuf {
public:
    explicit StandardHandleBuffer(DWORD which) : handle(GetStdHandle(which))
    {
        DWORD mode = 0;
        console = GetConsoleMode(handle, &mode) != 0;
    }
    ~StandardHandleBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof())
            pending.push_back(traits_type::to_char_type(c));
        if (c == '\n' || pending.size() >= 4096)
            sync();
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        pending.append(text, static_cast<std::size_t>(count));
        if (pending.size() >= 4096)
            sync();
        return count;
    }

    // Writes what is pending; on a console, a character whose last bytes
    // are still to come waits for them.
    int sync() override
    {
        const std::size_t ready = pending.size() - (console ? incompleteTail() : 0);
        const bool written = console ? writeCharacters(ready) : writeBytes(ready);
        pending.erase(0, ready);
        return written ? 0 : -1;
    }

private:
    bool writeBytes(std::size_t size)
    {
        DWORD put = 0;
        for (std::size_t done = 0; done < size; done += put)
            if (!WriteFile(handle, pending.data() + done, static_cast<DWORD>(size - done), &put, nullptr) || put == 0)
                return false;
        return true;
    }

    bool writeCharacters(std::size_t size)
    {
        if (size == 0)
            return true;
        const int length = MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(size), nullptr, 0);
        std::wstring characters(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(size), characters.data(), length);
        DWORD put = 0;
        for (std::size_t done = 0; done < characters.size(); done += put)
            if (!WriteConsoleW(handle, characters.data() + done, static_cast<DWORD>(characters.size() - done), &put,
                               nullptr) ||
                put == 0)
                return false;
        return true;
    }

    // How many bytes at the end begin a character whose other bytes are
    // still to come.
    std::size_t incompleteTail() const
    {
        for (std::size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
            const unsigned char byte = static_cast<unsigned char>(pending[pending.size() - back]);
            if ((byte & 0xC0) == 0x80)
                continue;
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? back : 0;
        }
        return 0;
    }

    HANDLE handle;
    bool console;
    std::string pending;
};

int main()
{
    StandardHandleBuffer outBuffer(STD_OUTPUT_HANDLE);
    StandardHandleBuffer errBuffer(STD_ERROR_HANDLE);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    const int status = Velarin::CommandLine(out, err).run(utf8Arguments());
    out.flush();
    err.flush();
    return status;
}
#else
int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return Velarin::CommandLine(std::cout, std::cerr).run(arguments);
}
#endif
