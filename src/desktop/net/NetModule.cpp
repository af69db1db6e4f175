/*
 * Exposes the libcurl HTTP service under an unmangled symbol name.
 */
#include "desktop/net/NetModule.h"

#include "desktop/net/CurlHttpService.h"

extern "C" device::HttpService* ceCreateHttpService() {
    return new desktop::CurlHttpService();
}
