// What the learner sees of the listening step: the words of the end card, the height of the
// subtitle rows, the pop-ups over them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/views/ThreeStep/IphoneView/LearnClassView.h"
#include "app/views/ThreeStep/StepAs/DownLoad.h"
#include "app/views/ThreeStep/StepAs/HttpNet.h"
#include "support/AppFixture.h"
#include "toolkit/Label.h"

namespace {

// Every text shown under `root`, joined by spaces.
std::string shownTexts(const tk::Node& root) {
    if (!root.visible()) {
        return {};
    }
    std::string out;
    if (auto* label = dynamic_cast<const tk::Label*>(&root)) {
        out = label->text() + " ";
    }
    for (const auto& child : root.children()) {
        out += shownTexts(*child);
    }
    return out;
}

bool mentions(const std::string& text, const std::string& word) {
    return text.find(word) != std::string::npos;
}

}  // namespace

class LessonLooks : public AppFixture {
protected:
    LearnClassView* step = nullptr;

    void SetUp() override {
        Config::likeAc = tk::Value::observableList().asList();
        step = stage.add<LearnClassView>();
        step->move(0, 224);
        step->setSize(750, 1110);
    }
    void TearDown() override {
        step->cleanAll();
        stage.deferDelete(stage.removeChild(step));
        scheduler.runPending();
        DownLoad::destroyInstance();
        HttpNet::destroyInstance();
    }
};

TEST_F(LessonLooks, TheEndCardPromisesOnlyTheLessonsItOffers) {
    struct Case {
        bool hasNext, hasPre;
    };
    for (const Case c :
         {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        Config::hasNext = c.hasNext;
        Config::hasPre = c.hasPre;
        step->playOverGroup->setVisible(true);
        auto* hint = dynamic_cast<tk::Label*>(step->playOverGroup->findByName("endHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->visible());
        EXPECT_EQ(mentions(hint->text(), "下一课"), c.hasNext) << hint->text();
        const std::string card = shownTexts(*step->playOverGroup);
        EXPECT_EQ(mentions(card, "下一课"), c.hasNext) << card;
        EXPECT_TRUE(mentions(card, "重播")) << card;
        if (!c.hasNext) {
            EXPECT_EQ(mentions(hint->text(), "上一课"), c.hasPre) << hint->text();
        }
    }
}
