#include "desktop/front/DesktopBrowser.h"

#include <QDesktopServices>
#include <QUrl>

namespace desktop {

bool DesktopBrowser::isOpenable(const std::string& url) {
    // Strict parsing: an address the application built wrongly is refused, not guessed at.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    return parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
}

bool DesktopBrowser::open(const std::string& url) {
    if (!isOpenable(url)) {
        return false;
    }
    lastOpened_ = url;
    if (mode_ == Mode::TestMode) {
        return true;
    }
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace desktop
