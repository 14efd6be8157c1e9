// The report that generate writes beside its image, for the user to keep
// and to show whoever helps them: Velarin's version and the date, each
// input with its size and SHA-256, what the merge of each dump's reads
// decided, what generating changed, every warning, the check's verdict,
// the image's SHA-256, and maps of the Halvorn chip and of the image. A
// check of the flashed chip adds its verdict to the report of its image.
//
// Digests are written as sha256sum prints them, "<digest>  <path>", so
// that the lines of a report check the files with sha256sum -c. The texts
// here are built from what the runs found; writing them is the runs'.
#pragma once

#include "Disk.h"
#include "NandFlash.h"
#include "RunOutcome.h"
#include "Sha256.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Velarin::RunReport {

// "halvorn-image.bin.txt" beside "halvorn-image.bin".
std::string pathFor(const std::string& imagePath);

// A file as the report names it: its role, the path the user gave, and
// the file that holds it now where that is another (a dump read from
// standard input, or replaced by the image, is kept beside the image) and why.
struct Input {
    std::string role;
    std::string path;
    std::string keptAs{};
    const char* keptBecause = "";

    const std::string& heldIn() const { return keptAs.empty() ? path : keptAs; }
};

// What the report says of a file it names: its size and digest.
struct FileDigest {
    std::uint64_t size;
    Sha256::Digest digest;
};

// The size and digest of the file at `path`, read to its end; throws
// IOError where it cannot be read.
FileDigest digestFile(const std::string& path, Disk& disk = systemDisk());
FileDigest digestOf(const NandFlash& image);
// The digests of the files that hold `inputs`, each read on a thread of
// its own, and last that of `image`, in order.
std::vector<FileDigest> digestFiles(const std::vector<Input>& inputs, const NandFlash& image,
                                    Disk& disk = systemDisk());

// "<digest>  <path>" as sha256sum prints it: a path holding a backslash or
// a line break is escaped, the line then led by a backslash.
std::string sha256sumLine(const Sha256::Digest& digest, const std::string& path);

// "2027-01-02 22:41:25 UTC": the time now.
std::string now();
// The same for a time in seconds since 1970-01-01 00:00:00 UTC.
std::string utcTime(long long seconds);

// An input's lines: "Xbox 360 dump: xbox.bin (17,301,504 bytes)" and its
// digest's line, with "read from standard input, kept as …" where it was.
std::string inputLines(const Input& input, const FileDigest& digest);

// The warnings as velarin-cli prints them, "warning: <role> '<path>':
// <reason>" and "hint: …", each on a line of its own; "Warnings: none".
std::string warningLines(const std::vector<Notice>& warnings);

// "Velarin 1.2.0, report of <what>, made 2027-01-02 22:41:25 UTC", a line
// break, and the folder that the paths after it are given from, which
// sha256sum -c is to be run in.
std::string heading(const std::string& what, const std::string& date);

} // namespace Velarin::RunReport
