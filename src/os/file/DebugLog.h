#pragma once

// Lines for the developers' debug log, not for the user's log (log_message): they go to the sink the application
// installs (its debug log file beside the log file), and nowhere without one. Any thread but an audio thread; the
// sink is called on the caller's thread.

using DebugLogSink = void (*)(const char* line);

// Installs the sink (null: none); the application sets it once its debug log is open and clears it before closing it.
void set_debug_log_sink(DebugLogSink sink);
// Hands the line (without its line end) to the sink, if any.
void debug_log(const char* line);
