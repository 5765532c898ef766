#pragma once
// Opens a document with the program the desktop associates with it. Every
// launch goes through OpenDocument, so tests can see it without a desktop.
#include <functional>
#include <string>

class QObject;

using LaunchHandler = std::function<bool(const std::string& path)>;

// Hands the document to the desktop's opener and tells `done` whether a
// program took it: false when the opener cannot be started or reports that
// nothing could open the file. The window is not held meanwhile: `done` runs
// later, from the event loop, unless `context` is gone by then.
void OpenDocument(const std::string& path, QObject* context, std::function<void(bool opened)> done);
// Makes `handler` take every later launch; an empty handler brings the
// desktop back. Returns the handler it replaced.
LaunchHandler SetLaunchHandler(LaunchHandler handler);
