/*
 * Passes each message box request to an installed handler, which then replaces the box entirely,
 * or else shows a modal Qt box that blocks until dismissed.
 */
#include "platform/ui/message_box.h"

#include <utility>

#include <QMessageBox>

namespace {

MessageBoxHandler& Handler()
{
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

void ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption, MessageBoxIcon icon)
{
    // Copies the views into strings, so a handler may keep a copy of the request after the
    // caller's text is gone.
    const MessageBoxRequest request {owner, std::string(text), std::string(caption), icon};
    if (Handler()) {
        Handler()(request);
        return;
    }
    QMessageBox box(icon == MessageBoxIcon::Error ? QMessageBox::Critical : QMessageBox::Warning,
                    QString::fromStdString(request.Caption), QString::fromStdString(request.Text), QMessageBox::Ok,
                    owner);
    // Texts hold file names, which may look like markup: shown to the letter.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return std::exchange(Handler(), std::move(handler));
}
