// The cost of one click in the tree: find, read, decode and search the link map beside the
// program, for a map of the size we ship, for a very large one, and for maps of the largest
// size the program reads with each kind of line end.

#include "appdir.h"
#include "linkmap.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// 考试题库 in GBK, followed by a number, as the captions of a real map look.
const char gbkStem[] = "\xbf\xbc\xca\xd4\xcc\xe2\xbf\xe2";

QString mapPath()
{
    return app::AppDir() + u"kc.dll"_s;
}

QByteArray entry(int i, const QByteArray &end)
{
    return gbkStem + QByteArray::number(i) + " = \"http://www.example.com/k/" +
           QByteArray::number(i) + ".htm\"" + end;
}

bool writeBytes(const QByteArray &bytes)
{
    QFile file(mapPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool writeMap(int entries)
{
    QByteArray bytes = "; generated\r\n[kc]\r\n";
    for (int i = 0; i < entries; ++i)
        bytes += entry(i, "\r\n");
    return writeBytes(bytes);
}

void lookup(benchmark::State &state)
{
    const int entries = int(state.range(0));
    const bool missing = state.range(1) != 0;
    if (!writeMap(entries)) {
        state.SkipWithError("cannot write the map beside the program");
        return;
    }
    const QString caption = missing ? u"missing"_s : u"考试题库"_s + QString::number(entries - 2);
    for (auto _ : state) {
        const QString address = nav::LookupLink(caption);
        benchmark::DoNotOptimize(address);
        if (address.isEmpty() != missing) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
    state.SetLabel(missing ? "missing key" : "key near the end");
}

// A map as large as the program reads, one kind of line end throughout, and the key asked
// for on its last line, so that every line is split off, decoded and looked at. A reader
// that searches the rest of the file, before each line, for a kind of line end the file
// does not have costs the same on the shipped CRLF map and turns quadratic on a map with
// LF only or CR only.
void lineEnds(benchmark::State &state)
{
    static const char *const ends[] = {"\n", "\r\n", "\r"};
    static const char *const names[] = {"LF only", "CRLF", "CR only"};
    const QByteArray end = ends[state.range(0)];
    QByteArray bytes = "; generated" + end + "[kc]" + end;
    bytes.reserve(nav::linkMapSizeCap);
    int last = 0;
    for (QByteArray next = entry(last, end); bytes.size() + next.size() <= nav::linkMapSizeCap;
         next = entry(++last, end))
        bytes += next;
    --last;
    if (!writeBytes(bytes)) {
        state.SkipWithError("cannot write the map beside the program");
        return;
    }
    const QString caption = u"考试题库"_s + QString::number(last);
    const QString wanted = u"http://www.example.com/k/%1.htm"_s.arg(last);
    for (auto _ : state) {
        const QString address = nav::LookupLink(caption);
        benchmark::DoNotOptimize(address);
        if (address != wanted) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
    state.counters["lines"] = double(last + 3);
    state.counters["bytes"] = double(bytes.size());
    state.SetLabel(names[state.range(0)]);
}

// A map damaged into 4 MB of random bytes on one line, the largest the program reads:
// every line goes to the converter in one call, however many bad bytes it holds.
void damagedMap(benchmark::State &state)
{
    QByteArray bytes(nav::linkMapSizeCap, Qt::Uninitialized);
    QRandomGenerator random(936);
    for (char &b : bytes) {
        b = char(random.bounded(256));
        if (b == '\n' || b == '\r')
            b = 'x';
    }
    if (!writeBytes(bytes)) {
        state.SkipWithError("cannot write the map beside the program");
        return;
    }
    for (auto _ : state) {
        const QString address = nav::LookupLink(u"考试题库"_s);
        benchmark::DoNotOptimize(address);
    }
}

} // namespace

BENCHMARK(damagedMap)->Unit(benchmark::kMillisecond);

BENCHMARK(lineEnds)->ArgName("ends")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK(lookup)
    ->ArgNames({"entries", "missing"})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(mapPath());
    return 0;
}
