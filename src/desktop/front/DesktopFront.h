#pragma once

#include <memory>
#include <string>

#include "desktop/front/SilentContentServer.h"
#include "desktop/front/StallWatch.h"
#include "toolkit/ControlHints.h"
#include "toolkit/Driver.h"
#include "toolkit/KeyMap.h"

namespace tk {
class Stage;
class Store;
}  // namespace tk

namespace desktop {

class AppWindow;
class DesktopDriverInput;
class DesktopOrientation;
class DesktopServices;
class LaunchOptions;
class NodePainter;
class QtScheduler;
class Tour;

// What shows the stage and what drives it: the window, or the headless tour instead; the test
// driver with its stall watch and silent content server, and its input when asked for. The network
// opens once the first frame is up.
class DesktopFront {
public:
    DesktopFront(tk::Stage& stage, QtScheduler& scheduler, NodePainter& painter, tk::Store& store,
                 DesktopServices& services, DesktopOrientation& orientation,
                 const LaunchOptions& options);
    ~DesktopFront();
    DesktopFront(const DesktopFront&) = delete;
    DesktopFront& operator=(const DesktopFront&) = delete;

    // False when the tour ran and some of it failed.
    bool succeeded() const;
    // The window and the driver's input go, before the application does.
    void close();

private:
    tk::Driver::Hooks hooksFor(tk::Stage& stage, NodePainter& painter, tk::Store& store,
                               DesktopServices& services);

    StallWatch stalls_;
    SilentContentServer silentServer_;
    tk::Driver::Hooks hooks_;
    tk::Driver driver_;
    tk::KeyMap keys_;
    tk::ControlHints hints_;
    std::unique_ptr<AppWindow> window_;
    std::unique_ptr<DesktopDriverInput> input_;
    std::unique_ptr<Tour> tour_;
};

}  // namespace desktop
