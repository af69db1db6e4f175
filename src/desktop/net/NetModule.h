#pragma once

namespace device {
class HttpService;
}

// The network module (the HTTP service on libcurl) is a shared object loaded at the first
// request, so that libcurl and the TLS libraries it pulls in are not loaded when the application
// starts.
extern "C" {
// Makes the module's HTTP service; the caller owns it. Called on the user-interface thread, after
// the QGuiApplication exists.
device::HttpService* ceCreateHttpService();
}
