#pragma once

class QStatusBar;

namespace loggers_handlers {

// Sets the root logger to DEBUG and attaches the four handlers in this order: file, status
// bar (showing in the given status bar), critical dialog, terminal. Creating the file handler
// creates the settings store, which loads the settings file; making the handlers subscribes
// them to the store's key paths, so they follow every stored change from then on. Problems met on the way (an
// unreadable settings file, an unknown level name, a log folder that cannot be created) are
// then logged as warnings, so they reach the log file, the status bar and the terminal.
// Finally, when rotation is on, one rotation runs with the stored values.
// Called on the GUI thread once the main window has its status bar.
void install_log_handlers(QStatusBar* status_bar);

}  // namespace loggers_handlers
