// Finding text in a 2-million-line history (the long sample's lines repeated) against a
// plain byte search (memmem) over the same lines, in the same run:
//   counting every match of "b205" (case and width folded, whole characters)
//       vs memmem counting the exact bytes of "Ｂ２０５"           (time, goal <= 4x)
//   counting a term that is nowhere ("ﾃﾝﾄｳ" folded) vs memmem of its bytes (time, goal <= 4x)
// Times are CPU times.
// Both walk the document's own lines; neither converts them first. A whole-history count is
// the most a find does (the count of "n 件中 m 件目").
#include "core/document/HistorySearch.h"
#include "core/document/KLTDoc.h"
#include "core/text/Cp932Utf8.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

constexpr std::size_t HISTORY_LINES = 2'000'000;

const CKLTDoc& History() {
    static const CKLTDoc& doc = []() -> const CKLTDoc& {
        std::ifstream in(KLT_SOURCE_DIR "/samples/long-history.txt", std::ios::binary);
        const std::string sample{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
        if (sample.empty()) {
            std::fprintf(stderr, "samples/long-history.txt is missing\n");
            std::exit(1);
        }
        auto* history = new CKLTDoc;
        // One line in 500 names the part number, in full-width digits as the machine sends.
        const std::string partLine = cp932::FromUtf8("品番    : Ｂ２０５\r\n");
        std::size_t lines = 0;
        std::size_t pos = 0;
        while (lines < HISTORY_LINES) {
            const std::size_t end = sample.find("\r\n", pos);
            if (end == std::string::npos) {
                pos = 0;
                continue;
            }
            history->AppendText(lines % 500 == 0
                                    ? std::string_view(partLine)
                                    : std::string_view(sample).substr(pos, end + 2 - pos));
            pos = end + 2;
            ++lines;
        }
        return *history;
    }();
    return doc;
}

std::size_t CountBytes(const CKLTDoc& doc, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < doc.GetLineCount(); ++i) {
        const std::string_view line = doc.GetLine(i);
        const char* at = line.data();
        const char* const end = line.data() + line.size();
        while (const void* found = ::memmem(at, end - at, needle.data(), needle.size())) {
            ++count;
            at = static_cast<const char*>(found) + 1;
        }
    }
    return count;
}

void RunBytes(benchmark::State& state, const char* utf8) {
    const CKLTDoc& doc = History();
    const std::string needle = cp932::FromUtf8(utf8);
    std::size_t count = 0;
    for (auto _ : state) {
        count = CountBytes(doc, needle);
        benchmark::DoNotOptimize(count);
    }
    state.counters["matches"] = static_cast<double>(count);
    state.SetBytesProcessed(state.iterations() * doc.m_arrLines.ByteSize());
}

void RunFind(benchmark::State& state, const char* utf8) {
    const CKLTDoc& doc = History();
    std::size_t count = 0;
    for (auto _ : state) {
        CHistorySearch search;
        search.SetTerm(utf8);
        count = search.Count(doc);
        benchmark::DoNotOptimize(count);
    }
    state.counters["matches"] = static_cast<double>(count);
    state.SetBytesProcessed(state.iterations() * doc.m_arrLines.ByteSize());
}

void BM_MemmemPartNumber(benchmark::State& state) {
    RunBytes(state, "Ｂ２０５");
}
BENCHMARK(BM_MemmemPartNumber)->Unit(benchmark::kMillisecond);

void BM_FindPartNumber(benchmark::State& state) {
    RunFind(state, "b205");
}
BENCHMARK(BM_FindPartNumber)->Unit(benchmark::kMillisecond);

void BM_MemmemAbsent(benchmark::State& state) {
    RunBytes(state, "テントウ");
}
BENCHMARK(BM_MemmemAbsent)->Unit(benchmark::kMillisecond);

void BM_FindAbsent(benchmark::State& state) {
    RunFind(state, "ﾃﾝﾄｳ");
}
BENCHMARK(BM_FindAbsent)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // CPU time: both sides are one thread of pure computing, and the machine may be
        // shared. With repetitions, the mean stands for them.
        for (const auto& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (!run.error_occurred && (!aggregate || run.aggregate_name == "mean")) {
                m_times[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const char* what, const char* top, const char* bottom, const char* goal) {
        if (m_times.count(top) && m_times.count(bottom) && m_times[bottom] > 0) {
            std::printf("%-44s %6.2fx   (goal %s)\n", what, m_times[top] / m_times[bottom], goal);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf("History: %zu lines, %.1f MB\n", History().GetLineCount(),
                History().m_arrLines.ByteSize() / 1e6);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios against the baselines of this run:\n");
    reporter.PrintRatio("find (folded) / memmem, a part number", "BM_FindPartNumber",
                        "BM_MemmemPartNumber", "<= 4x");
    reporter.PrintRatio("find (folded) / memmem, a term not there", "BM_FindAbsent",
                        "BM_MemmemAbsent", "<= 4x");
    return 0;
}
