// Writes the benchmark dumps: DIRECTORY/xbox.bin and DIRECTORY/halvorn.bin.
#include "Workload.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: velarin_make_dumps DIRECTORY\n";
        return 2;
    }
    const std::string directory = argv[1];
    Velarin::Benchmarks::busyConsole().save(directory + "/xbox.bin");
    Velarin::Testing::ImageBuilder::saveBlankDump(directory + "/halvorn.bin", Velarin::Benchmarks::halvornBadBlocks());
    return 0;
}
