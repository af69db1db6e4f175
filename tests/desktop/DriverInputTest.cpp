/*
 * Sends commands through a real pipe and checks the answers. The input notices the bytes only
 * while Qt events are processed; it joins them into whole lines, the driver runs these, and each
 * answer returns through writeLine. Closing the write end finishes the input once the last command
 * is answered.
 */
#include "desktop/window/DesktopDriverInput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/GuiTestApp.h"
#include "desktop/window/QtScheduler.h"
#include "toolkit/Driver.h"
#include "toolkit/Label.h"
#include "toolkit/Stage.h"

// Commands arrive on a pipe as standard input would bring them: in pieces, then the end.
TEST(DriverInput, LinesFromThePipeAreAnsweredInOrderAndTheEndIsReported) {
    guiApp();
    desktop::QtScheduler scheduler;
    tk::Stage stage(scheduler, 750, 1334);
    stage.add<tk::Label>("title", "首页");
    tk::Driver driver(stage, scheduler);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    desktop::DesktopDriverInput input(driver, fds[0]);
    std::vector<std::string> lines;
    input.writeLine = [&](const std::string& line) { lines.push_back(line); };
    std::size_t linesAtEnd = 0;
    bool ended = false;
    input.onEndOfInput = [&] {
        ended = true;
        // Taken at the moment of the end, so the 4 expected below proves that the last answer came
        // first.
        linesAtEnd = lines.size();
    };

    auto send = [&](const std::string& text) {
        ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    auto spin = [&](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        // The limit of three seconds turns a missing answer into a failed check, not a hang.
        while (!done() && t.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    // The cut inside "title" means "get tit" must be held back until its newline arrives; only the
    // wait is answered so far.
    send("wait 30\nget tit");
    spin([&] { return lines.size() == 1; });
    send("le text\n\n   \nfly\n");
    spin([&] { return lines.size() == 3; });
    send("get title visible");  // the last line needs no newline
    close(fds[1]);
    spin([&] { return ended; });
    close(fds[0]);

    ASSERT_EQ(lines.size(), 4u);
    using nlohmann::json;
    EXPECT_EQ(json::parse(lines[0]), json({{"ok", true}}));
    EXPECT_EQ(json::parse(lines[1]), json({{"ok", true}, {"value", "首页"}}));
    EXPECT_EQ(json::parse(lines[2])["ok"], false);  // blank lines get no answer, "fly" does
    EXPECT_EQ(json::parse(lines[3]), json({{"ok", true}, {"value", true}}));
    EXPECT_TRUE(ended);
    EXPECT_EQ(linesAtEnd, 4u);
    EXPECT_TRUE(input.ended());
}
