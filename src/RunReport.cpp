#include "RunReport.h"

#include "DumpFile.h"
#include "Exception.h"
#include "Text.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

namespace Velarin::RunReport {

namespace {

const char* const sourceFile = ".\\src\\RunReport";

// The year, month and day of a day counted from 1970-01-01, in the
// proleptic Gregorian calendar, by whole 400-year eras.
struct CivilDate {
    long long year;
    unsigned month;
    unsigned day;
};

CivilDate civilDate(long long days)
{
    days += 719468; // from 0000-03-01, so that a leap day ends its year
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<unsigned>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

} // namespace

std::string pathFor(const std::string& imagePath)
{
    return imagePath + ".txt";
}

FileDigest digestFile(const std::string& path, Disk& disk)
{
    Sha256 hash;
    const Result<std::uint64_t> read =
        DumpFile::readThrough(path, [&](const std::uint8_t* data, std::size_t size) { hash.update(data, size); }, disk);
    if (!read.ok())
        throw IOError(sourceFile, __LINE__, path, read.status().message(), readingHint(read.status().cause()));
    return {read.value(), hash.finish()};
}

FileDigest digestOf(const NandFlash& image)
{
    return {image.getImageSize(), Sha256::of(image.getPage(0, 0), image.getImageSize())};
}

std::vector<FileDigest> digestFiles(const std::vector<Input>& inputs, const NandFlash& image, Disk& disk)
{
    std::vector<std::future<FileDigest>> reading;
    for (const Input& input : inputs)
        reading.push_back(std::async(std::launch::async | std::launch::deferred, [&input, &disk] {
            return digestFile(input.heldIn(), disk);
        }));
    const FileDigest imageDigest = digestOf(image);
    std::vector<FileDigest> digests;
    for (std::future<FileDigest>& input : reading)
        digests.push_back(input.get());
    digests.push_back(imageDigest);
    return digests;
}

std::string sha256sumLine(const Sha256::Digest& digest, const std::string& path)
{
    std::string escaped;
    for (const char c : path)
        escaped += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return (escaped == path ? "" : "\\") + Sha256::hex(digest) + "  " + escaped + "\n";
}

std::string now()
{
    using namespace std::chrono;
    return utcTime(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

std::string utcTime(long long seconds)
{
    const long long days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const long long inDay = seconds - days * 86400;
    const CivilDate date = civilDate(days);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld UTC", date.year, date.month, date.day,
                  inDay / 3600, inDay / 60 % 60, inDay % 60);
    return text;
}

std::string inputLines(const Input& input, const FileDigest& digest)
{
    const bool kept = !input.keptAs.empty();
    return input.role + ": " + input.path + " (" + Text::counted(digest.size, "byte", "bytes") +
           (kept ? "; " + std::string(input.keptBecause) + ", kept as " + input.keptAs : std::string()) + ")\n" +
           sha256sumLine(digest.digest, input.heldIn());
}

std::string warningLines(const std::vector<Notice>& warnings)
{
    if (warnings.empty())
        return "Warnings: none\n";
    std::string text = "Warnings:\n";
    for (const Notice& warning : warnings) {
        text += "warning: ";
        if (!warning.role.empty())
            text += warning.role + " '" + warning.path + "': ";
        text += warning.reason + "\n";
        if (!warning.hint.empty())
            text += "hint: " + warning.hint + "\n";
    }
    return text;
}

std::string heading(const std::string& what, const std::string& date)
{
    std::error_code unknown;
    const std::filesystem::path folder = std::filesystem::current_path(unknown);
    return std::string("Velarin ") + VELARIN_VERSION + ", report of " + what + ", made " + date + "\n" +
           (unknown ? std::string() : "Paths as given, in the folder " + folder.u8string() + "\n");
}

} // namespace Velarin::RunReport
