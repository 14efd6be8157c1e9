// Writes the benchmark dumps: DIRECTORY/xbox.bin and DIRECTORY/halvorn.bin.
#include "support/Scenarios.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: velarin_make_dumps DIRECTORY\n";
        return 2;
    }
    const std::string directory = argv[1];
    using namespace Velarin::Testing;
    Scenarios::busyConsole().save(directory + "/xbox.bin");
    ImageBuilder::saveBlankDump(directory + "/halvorn.bin", Scenarios::manyChipBadBlocks());
    return 0;
}
