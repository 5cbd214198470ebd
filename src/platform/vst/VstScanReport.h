#pragma once

#include <string>

namespace platform::vst
{

// What the scanner child (kestro_vst_scan) tells its parent about one plug-in file: either the facts of the plug-in
// it loaded, or the host's reason for refusing the file.
//
// On the pipe it is a few "key=value" lines (a value's backslashes and line ends escaped) closed by "end"; a report
// without its last line is not taken (the child died while writing it).
struct VstScanReport
{
    bool loaded = false;
    std::string error; // the host's text when not loaded
    std::string name;
    std::string vendor;
    int inputs = 0;
    int outputs = 0;
    int parameters = 0;
    bool editor = false;

    [[nodiscard]] std::string encode() const;
    // False when `text` is no complete report.
    [[nodiscard]] static bool decode(const std::string& text, VstScanReport& report);

    friend bool operator==(const VstScanReport&, const VstScanReport&) = default;
};

// A text as the value of a "key=value" line (backslashes and line ends escaped), and back.
[[nodiscard]] std::string escapeLineValue(const std::string& value);
[[nodiscard]] std::string unescapeLineValue(const std::string& value);

// The file descriptor on which the child writes its report (its stdout and stderr belong to the plug-in).
inline constexpr int kVstScanReportFd = 3;

} // namespace platform::vst
