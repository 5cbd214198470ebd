// Prints the cost of the library's persistent ids: makeId over generated files (a first pass that registers them and
// a second over files already known), the save and load of the map, and its size.
//
//   library_ids [FILES]     (default 100,000)
//
// The files are 300 to 1,300 bytes of random content; one in twenty shares its first 256 bytes with the file before,
// so that files also move down the tree. They are read from the page cache (just written), so the figures are those
// of the digest and the tree walk, not of a cold disk.

#include "os/file/AtomicFileWriter.h"
#include "library/PersistentIdProgressive.h"

#include "BenchFolder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Pass
{
    double meanUs = 0;
    double p50Us = 0;
    double p99Us = 0;
    double maxUs = 0;
    int emptyIds = 0;
};

Pass runPass(PersistentIdProgressive& maker, const std::vector<QString>& paths)
{
    std::vector<double> times;
    times.reserve(paths.size());
    Pass pass;
    for (const QString& path : paths) {
        const auto start = Clock::now();
        const QByteArray id = maker.makeId(path);
        times.push_back(microseconds(Clock::now() - start));
        if (id.isEmpty())
            ++pass.emptyIds;
    }
    double total = 0;
    for (double t : times)
        total += t;
    std::sort(times.begin(), times.end());
    pass.meanUs = total / static_cast<double>(times.size());
    pass.p50Us = times[times.size() / 2];
    pass.p99Us = times[times.size() * 99 / 100];
    pass.maxUs = times.back();
    return pass;
}

void printPass(const char* name, const Pass& pass)
{
    std::printf("%-26s mean %7.2f us  p50 %7.2f us  p99 %7.2f us  max %9.2f us  empty ids %d\n", name, pass.meanUs,
                pass.p50Us, pass.p99Us, pass.maxUs, pass.emptyIds);
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    kestro::bench::BenchFolder folder("kestro-library-ids");
    if (folder.path().empty()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = QString::fromStdString(folder.path());

    std::mt19937 random(2024);
    std::vector<QString> paths;
    paths.reserve(static_cast<size_t>(files));
    QByteArray previous;
    const auto generateStart = Clock::now();
    for (int i = 0; i < files; ++i) {
        QByteArray bytes(300 + static_cast<int>(random() % 1001), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = static_cast<char>(random() & 0xFF);
        if (i % 20 == 19)
            std::copy_n(previous.constData(), 256, bytes.data());
        const QString path = root + QStringLiteral("/track%1.mp3").arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
            return 1;
        }
        paths.push_back(path);
        previous = bytes;
    }
    std::printf("%d files generated in %.1f s\n", files,
                std::chrono::duration<double>(Clock::now() - generateStart).count());

    PersistentIdProgressive maker;
    printPass("makeId, new files", runPass(maker, paths));
    printPass("makeId, known files", runPass(maker, paths));

    const QString mapPath = root + QStringLiteral("/LibraryPersistentIdMap.dat");
    auto start = Clock::now();
    const QByteArray bytes = maker.toBytes();
    const auto serialised = Clock::now();
    const bool written = os::file::writeFileAtomically(mapPath, bytes);
    const auto saved = Clock::now();

    QFile file(mapPath);
    const QByteArray stored = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const auto fileRead = Clock::now();
    PersistentIdProgressive loaded;
    const bool read = loaded.fromBytes(stored);
    const auto parsed = Clock::now();

    std::printf("save %8.1f ms (serialise %.1f ms, atomic write with sync %.1f ms)  %s\n",
                microseconds(saved - start) / 1000.0, microseconds(serialised - start) / 1000.0,
                microseconds(saved - serialised) / 1000.0, written ? "ok" : "FAILED");
    std::printf("load %8.1f ms (read %.1f ms, parse %.1f ms)  %s\n", microseconds(parsed - saved) / 1000.0,
                microseconds(fileRead - saved) / 1000.0, microseconds(parsed - fileRead) / 1000.0,
                read ? "ok" : "FAILED");
    std::printf("map: %lld bytes, %lld nodes\n", static_cast<long long>(bytes.size()),
                static_cast<long long>(maker.root().count()));
    std::printf("targets: known file <= 50 us, save and load <= 1000 ms each\n");
    return written && read ? 0 : 1;
}
