#pragma once
// "Video Compression": our compression-options dialog. It lists the
// compressors of the registry and a quality slider (0..10000), seeded from
// the options it is given, and writes the user's choice back into them.
// It has no owner window and blocks nothing: while it is open the player's
// other windows stay usable, but the caller waits in it (a nested loop, so
// the main loop's idle handlers do not run meanwhile). Every such dialog
// goes through ShowCompressionDialog, so tests can answer in the user's place.
#include <functional>

#include "platform/avifile/avifile.h"

class QWidget;

using CompressionDialogHandler = std::function<bool(AVICOMPRESSOPTIONS& options)>;

// True on OK, with fccType, fccHandler and dwQuality set from the choice;
// false on Cancel, Esc or the close box, with the options untouched.
bool ShowCompressionDialog(AVICOMPRESSOPTIONS& options);
// Makes `handler` answer every later dialog; an empty handler brings the real
// dialog back. Returns the handler it replaced.
CompressionDialogHandler SetCompressionDialogHandler(CompressionDialogHandler handler);
// The dialog opens centred on `window` while it exists (the window that asked
// for it), else on the active window. Null forgets the window.
void SetCompressionDialogCentre(QWidget* window);
// Makes ShowCompressionDialog the options dialog of the AVI file services.
void InstallCompressionDialog();
