#pragma once

// How the log handlers follow the settings store. The store knows nothing of them: they
// subscribe to the key paths they depend on, and the store calls them after it has stored a
// value there (or when it pushes its values out as a whole).

namespace loggers_handlers {

// Subscribes the handler kinds to the store, once per process however often it is called:
// a stored level goes to the first handler of its kind on the root logger, a stored log
// folder to the file handler, and a stored rotation value runs a rotation when rotation is on
// and a file handler is installed. When the store pushes its levels out as a whole, every
// handler of each kind takes its level. The file, status-bar and terminal handlers call it
// when they are made, so a handler put on the root logger follows the store from then on.
void subscribe_to_settings();

}  // namespace loggers_handlers
