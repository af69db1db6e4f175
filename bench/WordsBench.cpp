// The word tiles' layout in the real window (offscreen platform, the desktop text measurer): the
// word exercise lays out a line of 19 words, run after run, while the window paints every frame.
// It prints how many layout passes a word took (one per word is the design: each pass places one
// word, row breaks included) and the processor time of the layout part of a frame, which must stay
// far below a frame's 16 ms. Then the processor time a verdict on that line spends finding and
// drawing the words out of place (the review list's marks), which must stay under 1 ms.

#include <time.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/Config.h"
#include "app/review/VerdictMarks.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordChooseGroup.h"
#include "app/views/ThreeStep/IphoneView/ListWordView.h"
#include "desktop/front/StdRandom.h"
#include "desktop/store/DesktopPackageFiles.h"
#include "desktop/window/AppWindow.h"
#include "desktop/window/NodePainter.h"
#include "desktop/window/QtScheduler.h"
#include "desktop/window/QtTextMeasurer.h"
#include "device/Services.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Stage.h"

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

constexpr const char* kLine =
    "Could you tell me how to get to the station from here before it gets dark today, my friend?";
constexpr int kWords = 19;
constexpr int kRuns = 30;

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    // The application package built beside the benchmarks, for the step's pictures.
    desktop::DesktopPackageFiles package(
        (QCoreApplication::applicationDirPath() + "/../package").toStdString());
    desktop::QtScheduler scheduler;
    tk::Scheduler::setCurrent(&scheduler);

    // Frame callbacks run in the order added: these two bracket the stage's, which runs the
    // animations and the layout passes.
    bool pending = false;
    double before = 0;
    std::vector<double> passCpu;
    tk::Stage* stagePtr = nullptr;
    scheduler.addFrameCallback([&] {
        pending = stagePtr != nullptr && stagePtr->layoutPassPending();
        before = threadCpuMs();
    });
    tk::Stage stage(scheduler, 750, 1334);
    stagePtr = &stage;
    scheduler.addFrameCallback([&] {
        if (pending) {
            passCpu.push_back(threadCpuMs() - before);
        }
    });

    desktop::QtTextMeasurer measurer;
    desktop::StdRandom random;
    device::Services services;
    services.textMeasurer = &measurer;
    services.random = &random;
    device::Services::install(services);
    Config::reset(ConfigSettings{}, nullptr);

    desktop::NodePainter painter(&package, nullptr, &scheduler);
    auto* step = stage.add<ListWordView>();
    step->move(0, 224);
    step->setSize(750, 1110);
    desktop::AppWindow window(stage, scheduler, painter, 0.944);
    window.show();

    auto lines =
        tk::Value::list(
            {tk::Value::list({tk::Value::object(
                {{"mp3", ""}, {"eSub", kLine}, {"cSub", "你能告诉我天黑前怎么去车站吗？"}})})})
            .asList();
    auto slides = tk::Value::list({tk::Value::object({{"video", ""}, {"picture", ""}})}).asList();

    int passes = 0;
    int rows = 0;
    std::vector<double> cpu;
    for (int run = 0; run <= kRuns; ++run) {
        step->cleanAll();
        passCpu.clear();
        step->start(lines, slides);
        const auto& saved = step->wordGroup->copyAc();
        for (int spin = 0; spin < 2000 && !(saved && !saved->empty()); ++spin) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        if (!saved || saved->empty()) {
            std::printf("the layout never completed\n");
            return 1;
        }
        // The first run opens the font and warms the caches: not counted.
        if (run > 0) {
            passes += static_cast<int>(passCpu.size());
            cpu.insert(cpu.end(), passCpu.begin(), passCpu.end());
            rows = static_cast<int>(saved->size());
        }
    }
    std::sort(cpu.begin(), cpu.end());
    const double median = cpu[cpu.size() / 2];
    const double worst = cpu.back();
    std::printf("a %d-word line in %d rows, %d runs: %d layout passes, worst pass %.3f ms\n",
                kWords, rows, kRuns, passes, worst);
    std::printf("layout passes per word: %.2f\n",
                static_cast<double>(passes) / (static_cast<double>(kRuns) * kWords));
    std::printf("cpu per layout pass: %.3f ms\n", median);

    // The marks as a verdict shows them, on sentences built every way: shuffled, reversed, and
    // with words left out.
    auto* marks = stage.add<VerdictMarks>();
    marks->setSize(620, marks->heightFor(620));
    std::vector<std::string> words;
    for (std::string w; const char c : std::string(kLine) + " ") {
        if (c == ' ') {
            words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    std::vector<double> verdictCpu;
    for (int run = 0; run <= 300; ++run) {
        std::vector<std::string> built = words;
        if (run % 3 == 1) {
            std::reverse(built.begin(), built.end());
        } else {
            ListWordView::shuffle(built, random);
        }
        if (run % 3 == 2) {
            built.resize(built.size() - 4);
        }
        std::string sentence;
        for (const std::string& w : built) {
            sentence += w + " ";
        }
        const double start = threadCpuMs();
        marks->contrast(kLine, sentence, "bad");
        if (run > 0) {
            verdictCpu.push_back(threadCpuMs() - start);
        }
    }
    std::sort(verdictCpu.begin(), verdictCpu.end());
    std::printf("diagnosis per verdict: %.3f ms\n", verdictCpu[verdictCpu.size() / 2]);
    return 0;
}
