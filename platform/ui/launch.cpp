#include "platform/ui/launch.h"

#include <utility>

#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

LaunchHandler& Handler()
{
    static LaunchHandler handler;
    return handler;
}

}  // namespace

void OpenDocument(const std::string& path, QObject* context, std::function<void(bool opened)> done)
{
    if (Handler()) {
        done(Handler()(path));
        return;
    }
    const QString file = QFile::decodeName(path.c_str());
    // The desktop's opener looks the program up and says by its exit code
    // whether one took the file. Qt's own launch starts it detached and only
    // knows that it started.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        done(QDesktopServices::openUrl(QUrl::fromLocalFile(file)));
        return;
    }
    // Not owned by the window: the program it starts may outlive the dialog.
    auto* process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QPointer<QObject> guard(context);
    auto report = [guard, done](bool opened) {
        if (guard)
            done(opened);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        report(false);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
        report(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    process->start(opener, {file});
}

LaunchHandler SetLaunchHandler(LaunchHandler handler) { return std::exchange(Handler(), std::move(handler)); }
