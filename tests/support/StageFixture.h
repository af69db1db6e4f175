#pragma once

#include <gtest/gtest.h>

#include "toolkit/Node.h"
#include "toolkit/Stage.h"
#include "toolkit/VirtualScheduler.h"

// A phone-sized stage in virtual time, with helpers to touch it like a finger.
class StageFixture : public ::testing::Test {
protected:
    tk::VirtualScheduler scheduler;
    tk::Stage stage{scheduler, 750, 1334};

    void tapAt(double x, double y) {
        stage.pointerDown(x, y);
        stage.pointerUp(x, y);
    }
    // Centre of a node on the stage.
    static std::pair<double, double> centre(const tk::Node* n) {
        return {n->stageX() + n->width() / 2, n->stageY() + n->height() / 2};
    }
    void tap(const tk::Node* n) {
        auto [x, y] = centre(n);
        tapAt(x, y);
    }
    void drag(double x, double y, double dx, double dy, int steps = 8) {
        stage.pointerDown(x, y);
        for (int i = 1; i <= steps; ++i) {
            stage.pointerMove(x + dx * i / steps, y + dy * i / steps);
            scheduler.advance(16);
        }
        stage.pointerUp(x + dx, y + dy);
    }
};
