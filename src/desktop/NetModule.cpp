#include "desktop/NetModule.h"

#include "desktop/QtHttpService.h"

extern "C" device::HttpService* ceCreateHttpService() {
    return new desktop::QtHttpService();
}
