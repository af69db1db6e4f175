/*
 * Repairs a store of which some keys could not be read, so that the remaining keys agree with each
 * other. The unreadable keys are first turned into a set of lesson ids to download again. That set
 * then grows by the complete lessons that "hasLoadArray" does not name, after the list has been
 * rebuilt from the catalogue if it was itself lost. Only then are the lesson keys, list entries
 * and catalogue keys cleared, because the rebuild still reads the catalogue. The returned text
 * sums up what was done.
 */
#include "app/StoreSalvage.h"

#include <algorithm>
#include <set>

#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"

namespace {

// Every key the downloader keeps per lesson, after the lesson id.
constexpr const char* kLessonKeys[] = {
    "assets",          "imageArray", "videoArray",  "mp3Array",      "allLength",  "allDownLoadNum",
    "haveDownLoadNum", "allSub",     "mp3UrlArray", "imageUrlArray", "loadFinish",
};

constexpr const char* kCatalogueKeys[] = {"navigatorAcNew", "titleObj", "keyObj"};

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Lesson id -> lesson number, from the stored catalogue.
std::string numberInCatalogue(const tk::Store& store, const std::string& id) {
    // Without a readable category list no lesson has a number, and the caller then lets its
    // complete lessons download again.
    auto categories = store.get("navigatorAcNew").asList();
    if (!categories) {
        return {};
    }
    for (const tk::Value& category : *categories) {
        auto lessons = category.get("ac").asList();
        if (!lessons) {
            continue;
        }
        for (const tk::Value& lesson : *lessons) {
            // An entry with an empty number is passed over, so a later entry with the same id can
            // still supply one.
            if (lesson.get("classItem").text() == id && !lesson.get("text").text().empty()) {
                return lesson.get("text").text();
            }
        }
    }
    return {};
}

// The set is ordered as text and has no duplicates, so the ids come out in a stable order, such as
// "12, 7".
std::string joined(const std::set<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids) {
        out += (out.empty() ? "" : ", ") + id;
    }
    return out;
}

}  // namespace

// Strips a known suffix and accepts the rest only if it is all digits: "12mp3Array" gives "12",
// while a bare "assets" or "xassets" gives nothing.
std::string StoreSalvage::lessonOf(const std::string& key) {
    for (const char* suffix : kLessonKeys) {
        if (!endsWith(key, suffix)) {
            continue;
        }
        std::string id = key.substr(0, key.size() - std::char_traits<char>::length(suffix));
        if (!id.empty() &&
            std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return id;
        }
    }
    return {};
}

std::string StoreSalvage::salvage(tk::Store& store, const std::vector<std::string>& unreadable) {
    const std::set<std::string> lost(unreadable.begin(), unreadable.end());
    std::set<std::string> again;  // lessons that download again
    for (const std::string& key : lost) {
        if (std::string id = lessonOf(key); !id.empty()) {
            again.insert(id);
        }
    }

    // Lessons stored whole, and the numbers "hasLoadArray" gives them.
    std::set<std::string> whole;
    // The presence of the loadFinish key marks a lesson as complete. A lesson can be in both sets,
    // when it has this key but lost another one.
    for (const std::string& key : store.keys()) {
        if (std::string id = lessonOf(key); !id.empty() && endsWith(key, "loadFinish")) {
            whole.insert(id);
        }
    }
    auto list = store.get("hasLoadArray").asList();
    std::set<std::string> listed;
    std::set<std::string> restored;
    if (list) {
        for (const tk::Value& entry : *list) {
            // In these entries "studyNum" holds the lesson id, the prefix of its keys, and "id"
            // holds the lesson number shown in the catalogue.
            listed.insert(entry.get("studyNum").text());
        }
    } else if (lost.contains("hasLoadArray")) {
        // Rebuilt from the catalogue, which gives each lesson id its number.
        std::vector<tk::Value> entries;
        for (const std::string& id : whole) {
            if (again.contains(id)) {
                continue;
            }
            std::string number = numberInCatalogue(store, id);
            // A lesson left out here is not added to listed either, so the loop over whole below
            // sends it to download again.
            if (number.empty()) {
                continue;
            }
            entries.push_back(tk::Value::object({{"id", number}, {"studyNum", id}}));
            listed.insert(id);
            restored.insert(id);
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const tk::Value& a, const tk::Value& b) {
                             return a.get("id").text() < b.get("id").text();
                         });
        list = tk::Value::list(std::move(entries)).asList();
        store.set("hasLoadArray", tk::Value(list));
    }
    // A lesson stored whole that the list does not name would never be offered again by it.
    for (const std::string& id : whole) {
        // If the list was neither readable nor reported lost, listed is empty and every complete
        // lesson ends up here.
        if (!listed.contains(id)) {
            again.insert(id);
        }
    }

    // All suffixes are cleared, not just the lost ones: losing "12mp3Array" alone also clears
    // "12loadFinish", so lesson 12 no longer counts as complete.
    for (const std::string& id : again) {
        for (const char* suffix : kLessonKeys) {
            store.set(id + suffix, tk::Value());
        }
    }
    if (list) {
        // Runs from the end because removeAt shifts the later entries down; going forward would
        // skip the entry after each removed one.
        for (std::size_t i = list->size(); i-- > 0;) {
            if (again.contains(list->at(i).get("studyNum").text())) {
                list->removeAt(i);
            }
        }
    }

    // Must come after the rebuild above: if only "titleObj" was lost, "navigatorAcNew" is still
    // readable there and supplies the numbers before it is cleared here.
    bool catalogueLost = std::any_of(std::begin(kCatalogueKeys), std::end(kCatalogueKeys),
                                     [&](const char* key) { return lost.contains(key); });
    if (catalogueLost) {
        for (const char* key : kCatalogueKeys) {
            store.set(key, tk::Value());
        }
    }

    std::string words;
    auto add = [&words](const std::string& part) { words += (words.empty() ? "" : "; ") + part; };
    if (!again.empty()) {
        add("lessons that download again: " + joined(again));
    }
    if (!restored.empty()) {
        add("the list of downloaded lessons was rebuilt from the catalogue (" + joined(restored) +
            ")");
    }
    if (catalogueLost) {
        add("the catalogue is read again from its file");
    }
    // Empty when nothing had to be dropped or rebuilt; otherwise the parts are separated by "; ".
    return words;
}
