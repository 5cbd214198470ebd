#pragma once

// The engine's log.
//
// log_message: formats a printf-style message and writes the prefix, the message and a line end to the log file
// "LogFile.txt" in the per-user data folder and to standard error. Any thread may call it.
// debugMessage: the disabled debug level; same shape, writes nothing.

void log_message(const char* prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline void debugMessage(const char* /*prefix*/, const char* /*format*/, ...) __attribute__((format(printf, 2, 3)));
inline void debugMessage(const char*, const char*, ...)
{
}
