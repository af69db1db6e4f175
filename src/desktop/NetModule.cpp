/*
 * Exports the HTTP service's factory under an unmangled name for dlsym().
 */
#include "desktop/NetModule.h"

#include "desktop/CurlHttpService.h"

extern "C" device::HttpService* ceCreateHttpService() {
    return new desktop::CurlHttpService();
}
