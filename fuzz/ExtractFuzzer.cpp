// Reads the files of damaged dumps as extract writes them: never a crash or
// a hang; no file read past its size, damage told whenever there is some,
// and every name given to a file safe in a folder on any system and unlike
// every other.
#include "FileExtraction.h"
#include "FuzzInput.h"
#include "SafeFileNames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Velarin;

bool isSafe(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ')
        return false;
    // Windows passes over spaces before an extension: "nul .txt" is the device.
    std::string stem = SafeFileNames::caseFolded(name.substr(0, name.find('.')));
    stem.erase(stem.find_last_not_of(' ') + 1);
    for (const char* device : {"con", "prn", "aux", "nul"})
        if (stem == device)
            return false;
    if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
        std::isdigit(static_cast<unsigned char>(stem[3])) != 0)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && std::string("/\\:*?\"<>|").find(c) == std::string::npos;
    });
}

void extractEveryFile(const XNandFlash& image)
{
    const XFlashLayout::FileSystemView fs = XFlashLayout::readFileSystem(image, true, XFlashLayout::noEdcCheck);
    if (fs.failure)
        return;
    std::vector<std::string> names;
    for (const XFlashLayout::FileRecord& record : fs.files) {
        const FileExtraction::File file = FileExtraction::read(image, fs, record);
        if (file.bytes.size() > record.entry.size || file.damage.any() == FileExtraction::describe(file.damage).empty())
            std::abort();
        names.push_back(record.entry.name);
    }
    std::set<std::string> taken;
    for (const std::string& name : SafeFileNames::of(names))
        if (!isSafe(name) || !taken.insert(SafeFileNames::caseFolded(name)).second)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fuzzing::Workspace workspace;
    XNandFlashUPtr image;
    XNandFlashUPtr device;
    workspace.prepare(data, size, image, device);
    Fuzzing::checkedRead(*image);
    extractEveryFile(*image);
    workspace.restore(image, device, {});
    return 0;
}
