/*
 * Turns a plug-in scan result into lines of key=value text and back. encode() writes the loaded
 * flag, then either the error or the plug-in's data, then a closing line; decode() succeeds only
 * on reaching that line, so a cut-off report is refused. Text values are escaped so that each
 * stays on one line.
 */
#include "platform/vst/VstScanReport.h"

#include <charconv>
#include <sstream>

namespace platform::vst
{

namespace
{

// The whole text must be one int: "12" passes; "", "+12", "12x" and numbers out of range do not.
bool number(const std::string& text, int& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

// The backslash is escaped too, or a backslash followed by n in a name would come back as a line
// break.
std::string escapeLineValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescapeLineValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A single backslash at the very end has no partner and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::string VstScanReport::encode() const
{
    std::ostringstream out;
    out << "loaded=" << (loaded ? 1 : 0) << '\n';
    if (!loaded) {
        out << "error=" << escapeLineValue(error) << '\n';
    } else {
        out << "name=" << escapeLineValue(name) << '\n'
            << "vendor=" << escapeLineValue(vendor) << '\n'
            << "inputs=" << inputs << '\n'
            << "outputs=" << outputs << '\n'
            << "parameters=" << parameters << '\n'
            << "editor=" << (editor ? 1 : 0) << '\n';
    }
    out << "end\n";
    return out.str();
}

bool VstScanReport::decode(const std::string& text, VstScanReport& report)
{
    // Filled apart from `report`, so a refused text leaves the caller's report unchanged.
    VstScanReport read;
    std::istringstream in(text);
    std::string line;
    bool sawLoaded = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            if (!sawLoaded)
                return false;
            report = read;
            return true;
        }
        // Splits at the first '=', so "name=a=b" gives the value "a=b".
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = line.substr(0, equals);
        const std::string value = unescapeLineValue(line.substr(equals + 1));
        int flag = 0;
        // A malformed number matches no branch here, so sawLoaded stays false and the text is
        // refused at its end.
        if (key == "loaded" && number(value, flag)) {
            read.loaded = flag != 0;
            sawLoaded = true;
        } else if (key == "error") {
            read.error = value;
        } else if (key == "name") {
            read.name = value;
        } else if (key == "vendor") {
            read.vendor = value;
        } else if (key == "inputs" ? !number(value, read.inputs)
                   : key == "outputs" ? !number(value, read.outputs)
                   : key == "parameters" ? !number(value, read.parameters)
                   : false) {
            // Reached only for a malformed count. A good one was stored by number() inside the
            // condition, which is then false; unknown keys fall through without effect.
            return false;
        } else if (key == "editor" && number(value, flag)) {
            read.editor = flag != 0;
        }
    }
    return false; // no closing line
}

} // namespace platform::vst
