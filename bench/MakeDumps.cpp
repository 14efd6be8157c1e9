// Writes the benchmark dumps: DIRECTORY/xbox.bin, DIRECTORY/halvorn.bin,
// and three flaky reads of the console, DIRECTORY/read1.bin to read3.bin.
#include "Exception.h"
#include "support/Scenarios.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    // Exit code 2 stands for wrong usage and 1 for a dump that could not be written, so a calling
    // script can tell them apart.
    if (argc != 2) {
        std::cerr << "usage: velarin_make_dumps DIRECTORY\n";
        return 2;
    }
    const std::string directory = argv[1];
    using namespace Velarin::Testing;
    try {
        Scenarios::busyConsole().save(directory + "/xbox.bin");
        ImageBuilder::saveBlankDump(directory + "/halvorn.bin", Scenarios::manyDeviceBadBlocks());
        // Reads are numbered from 0 but files from 1: flakyRead(0) becomes read1.bin. The first
        // failed save ends the loop and leaves the later files unwritten.
        for (unsigned read = 0; read < 3; ++read)
            Scenarios::flakyRead(read)->save(directory + "/read" + std::to_string(read + 1) + ".bin");
    } catch (const Velarin::IOError& error) {
        std::cerr << "velarin_make_dumps: " << error.getPath() << ": " << error.getReason() << "\n";
        return 1;
    }
    return 0;
}
