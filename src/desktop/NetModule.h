#pragma once

namespace device {
class HttpService;
}

// The network module (the HTTP service over Qt Network) is a shared object loaded at the first
// request, so that Qt Network and the libraries it pulls in are not loaded when the application
// starts.
extern "C" {
// Makes the module's HTTP service; the caller owns it. Called on the user-interface thread, after
// the QGuiApplication exists.
device::HttpService* ceCreateHttpService();
}
