/*
 * Reads a tour file into steps and covers, then plays the steps through the test driver. Control
 * passes along a chain of callbacks: next() looks for each cover in turn, runStep() sends the step
 * once none is left to close, and the driver's answer leads back to next(). When the steps run
 * out, the totals are printed and finished_ is called. Failures are counted and the tour goes on,
 * so one run reports them all.
 */
#include "desktop/front/Tour.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "toolkit/Driver.h"

namespace desktop {

Tour::Tour(tk::Driver& driver, const std::string& tourFile, std::string folder,
           const std::string& profileName, std::function<void()> finished)
    : driver_(driver),
      folder_(std::move(folder)),
      prefix_(folder_ + "/" + profileName + "-"),
      finished_(std::move(finished)) {
    std::filesystem::create_directories(folder_);
    read(tourFile);
}

void Tour::read(const std::string& tourFile) {
    std::ifstream in(tourFile);
    if (!in) {
        fail("cannot read " + tourFile, "");
        return;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first.starts_with('#')) {
            continue;
        }
        if (first == "cover") {
            Cover cover;
            // A cover written after three steps gets 3, so it is first looked for before the
            // fourth.
            cover.from = steps_.size();
            // The blanks are skipped so that the rest of the line, spaces included, becomes the
            // text. If a field is missing the text stays empty, which is why testing it alone is
            // enough.
            words >> cover.path >> cover.picture >> cover.close >> std::ws;
            std::getline(words, cover.text);
            if (cover.text.empty()) {
                fail(tourFile + ":" + std::to_string(number),
                     "usage: cover PATH NAME.png CLOSE TEXT");
            } else {
                covers_.push_back(std::move(cover));
            }
            continue;
        }
        // The indentation is cut off, so that "try" is sure to be the first three characters when
        // they are dropped below.
        Step step{line.substr(line.find(first)), "", first == "try"};
        step.command = step.mayFail ? step.line.substr(3) : step.line;
        std::string name;
        // Only a shot with a single word after it is redirected to the tour's folder. With folder
        // "out" and profile "phone", "shot home.png" becomes "shot out/phone-home.png"; other
        // forms reach the driver as written.
        if (first == "shot" && (words >> name) && (words >> std::ws).eof()) {
            step.command = "shot " + pictureFile(name);
        }
        steps_.push_back(std::move(step));
    }
}

std::string Tour::pictureFile(const std::string& name) {
    ++pictures_;
    return prefix_ + name;
}

void Tour::start() {
    next();
}

void Tour::next() {
    if (next_ < steps_.size()) {
        checkCover(0);
        return;
    }
    std::cout << "tour: " << pictures_ << " pictures in " << folder_ << ", " << failures_
              << " steps failed" << std::endl;
    finished_();
}

// Asks about one cover at a time, as the answer comes through a callback; past the last one the
// way is free for the step.
void Tour::checkCover(std::size_t index) {
    if (index == covers_.size()) {
        runStep();
        return;
    }
    if (covers_[index].stuck || next_ < covers_[index].from) {
        checkCover(index + 1);
        return;
    }
    send("get " + covers_[index].path + " visible",
         [this, index](bool ok, const nlohmann::json& answer) {
             if (ok && answer.value("value", nlohmann::json()) == true) {
                 closeCover(covers_[index]);
             } else {
                 checkCover(index + 1);
             }
         });
}

// Closes the cover and goes back to next() without moving next_, so all covers are checked again
// before the waiting step runs. The picture is asked for before the tap that takes the cover away,
// and its failure does not stop the closing.
void Tour::closeCover(Cover& cover) {
    if (!cover.pictured) {
        cover.pictured = true;
        send("shot " + pictureFile(cover.picture),
             [this, &cover](bool ok, const nlohmann::json& answer) {
                 if (!ok) {
                     fail(cover.text + " picture", answer.dump());
                 }
             });
    }
    std::cout << "tour: " << cover.text << " covers the screen before \"" << steps_[next_].line
              << "\": closed" << std::endl;
    send("tap " + cover.close, [this, &cover](bool ok, const nlohmann::json& answer) {
        if (!ok) {
            // It stays over every later step, which fail with "covered by" its parts.
            fail(cover.text + " cannot be closed", answer.dump());
            cover.stuck = true;
        }
        next();
    });
}

void Tour::runStep() {
    // next_ moves on before the command is sent, because the answer calls next(), which reads it.
    // The reference stays valid since steps_ grows only while the file is read.
    const Step& step = steps_[next_++];
    send(step.command, [this, &step](bool ok, const nlohmann::json& answer) {
        if (!ok && !step.mayFail) {
            fail(step.line, answer.dump());
        }
        next();
    });
}

void Tour::send(const std::string& command,
                std::function<void(bool ok, const nlohmann::json& answer)> then) {
    driver_.handle(command, [then = std::move(then)](const std::string& text) {
        // Parsing without exceptions turns an unreadable answer into a value that is no object,
        // which counts as a failure, as does an answer without a true "ok".
        const auto answer = nlohmann::json::parse(text, nullptr, false);
        then(answer.is_object() && answer.value("ok", nlohmann::json()) == true, answer);
    });
}

void Tour::fail(const std::string& what, const std::string& why) {
    ++failures_;
    std::cerr << "tour: " << what << (why.empty() ? "" : ": " + why) << std::endl;
}

}  // namespace desktop
