#include "platform/ui/launch.h"

#include <utility>

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace {

LaunchHandler& Handler()
{
    static LaunchHandler handler;
    return handler;
}

}  // namespace

bool OpenDocument(const std::string& path)
{
    if (Handler())
        return Handler()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
}

LaunchHandler SetLaunchHandler(LaunchHandler handler)
{
    return std::exchange(Handler(), std::move(handler));
}
