#pragma once
// Opens a document with the program the desktop associates with it. Every
// launch goes through OpenDocument, so tests can see it without a desktop.
#include <functional>
#include <string>

using LaunchHandler = std::function<bool(const std::string& path)>;

// True when the desktop took the request.
bool OpenDocument(const std::string& path);
// Makes `handler` take every later launch; an empty handler brings the
// desktop back. Returns the handler it replaced.
LaunchHandler SetLaunchHandler(LaunchHandler handler);
