#pragma once
// Message boxes: modal, one OK button. Every box the program shows goes
// through ShowMessageBox, so tests can take the boxes instead of a person.
#include <functional>
#include <string>
#include <string_view>

class QWidget;

enum class MessageBoxIcon
{
    Warning,
    Error,
};

struct MessageBoxRequest
{
    QWidget* Owner;
    std::string Text;
    std::string Caption;
    MessageBoxIcon Icon;
};

using MessageBoxHandler = std::function<void(const MessageBoxRequest&)>;

// Shows the box and returns when the user has pressed OK.
void ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption, MessageBoxIcon icon);
// Makes `handler` take every later box instead of the real one; an empty
// handler brings the real one back. Returns the handler it replaced.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
