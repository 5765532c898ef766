#pragma once
// The main window's life, from creation to the end of the message loop.
#include <string>

// The command-line tail: the arguments after the program's name, joined by
// single blanks. Nothing is parsed: the player has no options.
std::string CommandLineTail(int argc, const char* const* argv);

// Creates and shows the main window, opens the tail, runs the loop until the
// window is closed and returns the loop's result (1 after a normal close).
// The application module must be initialised.
int Run(const std::string& tail);
