#pragma once

// Sends the value-control kit's log records to the application's log under the kit's logger
// names, and the errors that escape its handlers to the event guard (standard error and an
// ERROR record). Called once at start, before any kit control exists; calling it again is
// harmless.
void install_widget_kit_hooks();
