#pragma once

#include <string>

// The program's crash reporter, in place of a commercial reporting kit: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) it writes a report "crash-<seconds>-<pid>.txt" into the report folder, copies the log file beside
// it as "crash-<seconds>-<pid>-log.txt", then restores the default action and raises the signal again, so the process
// ends as it would have without the handler (exit status, core file).
//
// The report holds the application name, the reporter version, the version text, "GithHash", "BuildDate", the signal,
// the faulting address, the crashing thread's name and a backtrace (the program exports its symbols, so frames carry
// function names). Reports stay on this machine: nothing is uploaded.
//
// Everything the handler needs is prepared by install(); the handler itself uses only async-signal-safe calls and
// runs on an alternate stack (a stack overflow is reported too). When several threads fault at once, one reports and
// the others wait until it has re-raised. install() and uninstall() run on the main thread, first and last.
namespace platform::crash
{

struct CrashReportSettings
{
    std::string applicationName; // "Kestro"
    std::string reporterVersion; // "1.0.0"
    std::string versionText;     // "VERSION: 1.5 HASH: ..."
    std::string gitHash;         // 40 hexadecimal digits
    std::string buildDate;       // "YYYY-MM-DD"
    std::string reportFolder;    // created when missing
    std::string logFilePath;     // copied beside the report; may be missing at crash time
};

// Installs the handlers. False with `error` set when the report folder cannot be created or a handler cannot be
// installed; nothing stays installed then.
bool install(const CrashReportSettings& settings, std::string& error);
// Restores the signal actions that were in place before install(). Does nothing when not installed.
void uninstall();
[[nodiscard]] bool isInstalled();

} // namespace platform::crash
