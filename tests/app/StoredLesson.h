#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/Config.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "support/FakeDevice.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"

// A lesson as the downloader leaves it in the store once it is stored whole, with the sound files
// of its lines known to the fake sound device. Line l of slide s says "Line s-l" / "第s-l句".
struct StoredLesson {
    std::string id = "236";
    std::string number = "01";
    std::string title = "在咖啡店点单";
    std::vector<int> lines{2, 2};     // per slide
    std::vector<std::string> videos;  // per slide; missing entries are empty
    std::string next, previous;       // neighbour lesson ids, or none
    double lineMs = 2000;
    // Lengths per slide and line; lineMs where none is given.
    std::vector<std::vector<double>> lengths;
    // English per slide and line where "Line s-l" will not do (the word exercise offers only
    // lines of three words or more).
    std::vector<std::vector<std::string>> englishLines;

    std::string folder() const { return "MirelQuenlyeEnglish/" + id + "/"; }
    // The downloader's name for a line: its slide, then the lines still to fetch when it came.
    std::string soundName(int slide, int line) const {
        return "mp3" + std::to_string(slide) +
               std::to_string(lines[static_cast<std::size_t>(slide)] - line);
    }
    std::string soundAddress(int slide, int line) const {
        return "app-storage:/" + folder() + soundName(slide, line);
    }
    std::string soundFile(int slide, int line) const {
        return std::string(FakePrivateStorage::kLocalRoot) + folder() + soundName(slide, line);
    }
    double lengthOf(int slide, int line) const {
        auto s = static_cast<std::size_t>(slide), l = static_cast<std::size_t>(line);
        return s < lengths.size() && l < lengths[s].size() ? lengths[s][l] : lineMs;
    }
    static std::string english(int slide, int line) {
        return "Line " + std::to_string(slide) + "-" + std::to_string(line);
    }
    std::string englishOf(int slide, int line) const {
        auto s = static_cast<std::size_t>(slide), l = static_cast<std::size_t>(line);
        return s < englishLines.size() && l < englishLines[s].size() ? englishLines[s][l]
                                                                     : english(slide, line);
    }
    static std::string chinese(int slide, int line) {
        return "第" + std::to_string(slide) + "-" + std::to_string(line) + "句";
    }
    std::string keyPoints() const { return "Key points of " + id; }

    // Writes what the downloader keeps for the lesson, joins it to "hasLoadArray", and makes
    // its sounds loadable.
    void store(FakeDevice& device) const {
        tk::Store& per = *device.store;
        auto images = tk::Value::list();
        auto sounds = tk::Value::list();
        std::string allSub;
        for (std::size_t s = 0; s < lines.size(); ++s) {
            const int slide = static_cast<int>(s);
            std::string video = s < videos.size() ? videos[s] : "";
            images.asList()->push(tk::Value::object(
                {{"video", video},
                 {"picture", "app-storage:/" + folder() + "image" + std::to_string(s)}}));
            auto slideLines = tk::Value::list();
            for (int l = 0; l < lines[s]; ++l) {
                slideLines.asList()->push(tk::Value::object({{"mp3", soundAddress(slide, l)},
                                                             {"eSub", englishOf(slide, l)},
                                                             {"cSub", chinese(slide, l)}}));
                if (!allSub.empty()) {
                    allSub += "\n";
                }
                allSub += chinese(slide, l) + "\n" + englishOf(slide, l) + "\n";
                device.sound.setLoadable(soundFile(slide, l), lengthOf(slide, l));
            }
            sounds.asList()->push(slideLines);
        }
        auto assets = tk::Value::object({{"slides", tk::Value::list()}});
        if (!next.empty()) {
            assets.asObject()->set("nextLessonId", next);
        }
        if (!previous.empty()) {
            assets.asObject()->set("previousLessonId", previous);
        }
        per.set(id + "assets", assets);
        per.set(id + "imageUrlArray", images);
        per.set(id + "mp3UrlArray", sounds);
        per.set(id + "allSub", allSub);
        per.set(id + "loadFinish", "finish");
        for (const char* map : {"titleObj", "keyObj"}) {
            if (!per.get(map).asObject()) {
                per.set(map, tk::Value::object());
            }
        }
        per.get("titleObj").asObject()->set(id, title);
        per.get("keyObj").asObject()->set(id, keyPoints());

        auto done = per.get("hasLoadArray").asList();
        if (!done) {
            done = tk::Value::list().asList();
            per.set("hasLoadArray", tk::Value(done));
        }
        std::vector<tk::Value> entries = done->items();
        entries.push_back(tk::Value::object({{"id", number}, {"studyNum", id}}));
        std::sort(entries.begin(), entries.end(), [](const tk::Value& a, const tk::Value& b) {
            return a.get("id").text() < b.get("id").text();
        });
        done->assign(std::move(entries));
        per.save();
    }

    // Has the downloader hold the lesson, as the lesson list does before it opens the screen.
    void open() const {
        Config::localClassStr = number;
        DownLoad::getInstance().startDownLoad(id);
    }

    // The item of the lesson list that opens the lesson.
    tk::Value listItem() const {
        return tk::Value::object({{"source", "Picture/L" + number + ".png"},
                                  {"text", number},
                                  {"classItem", id},
                                  {"title", title}});
    }
};
