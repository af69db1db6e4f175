// The cost of laying out a long text, as a subtitle row does when a lesson opens: the label takes
// the text, the painter lays it out wrapped, the row measures its lines. Texts of 256 KB without a
// break, with words and in Chinese, against a real subtitle line; and, for the shape of the cost,
// 4 KB and 16 KB without a break. The figure that matters is the 256 KB text without a break.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "MedianReporter.h"
#include "desktop/window/QtTextMeasurer.h"
#include "desktop/window/TextLayoutCache.h"
#include "toolkit/Label.h"

namespace {

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

// What opening a row of `text` costs: the label, its layout (a cache of its own, so nothing is
// reused) and the row's measure of its lines.
void layOut(benchmark::State& state, const std::string& text) {
    desktop::QtTextMeasurer measurer;
    for (auto _ : state) {
        tk::Label label("sub", text);
        label.setWrap(true);
        label.setFontSize(32);
        label.setSize(690, 98);
        desktop::TextLayoutCache cache;
        benchmark::DoNotOptimize(cache.layout(label)->height);
        benchmark::DoNotOptimize(measurer.wrappedLines(text, 32, true, 690));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "bench_text";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    const std::size_t big = 256 * 1024;
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"line", "Hi, could I get a large latte, please? 你好，我想要一杯大杯拿铁。"},
        {"unbroken_4k", std::string(4 * 1024, 'x')},
        {"unbroken_16k", std::string(16 * 1024, 'x')},
        {"unbroken_256k", std::string(big, 'x')},
        {"words_256k", repeated("word ", big)},
        {"chinese_256k", repeated("长", big)},
    };
    for (const auto& [label, text] : texts) {
        benchmark::RegisterBenchmark(label.c_str(),
                                     [&text](benchmark::State& s) { layOut(s, text); })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& m = reporter.medians;
    if (m["line"] <= 0 || m["unbroken_256k"] <= 0) {
        std::printf("text layout 256 KB unbroken: n/a\n");
        return 1;
    }
    std::printf(
        "median layout: line %.3f ms; unbroken 4 KB %.2f ms, 16 KB %.2f ms; 256 KB: "
        "words %.2f ms, Chinese %.2f ms\n",
        m["line"], m["unbroken_4k"], m["unbroken_16k"], m["words_256k"], m["chinese_256k"]);
    std::printf("text layout 256 KB unbroken: %.2f ms (%.0fx a subtitle line)\n",
                m["unbroken_256k"], m["unbroken_256k"] / m["line"]);
    return 0;
}
