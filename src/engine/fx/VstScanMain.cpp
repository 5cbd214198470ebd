// kestro_vst_scan <plug-in file>: loads one VST 2 plug-in with the host, as the effects unit would, and reports what
// it is (name, vendor, channels, parameter count, editor) or why the host refused it, on the report descriptor
// (platform::vst::kVstScanReportFd; standard output when that is not open, for a person running it by hand). The
// program runs the plug-in's own code, which may crash or hang: the effects unit's scan runs it in a child process
// of its own for that reason. Exit status 0 for a loaded plug-in, 2 for a refused one, 1 for wrong use.

#include "engine/fx/VSTWrapperEffectCallbacksIf.h"
#include "engine/fx/VstHost.h"
#include "platform/vst/VstScanReport.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// A crash inside the plug-in must end this process by its signal, so that the parent can tell; the sanitizers of a
// sanitizer build would otherwise catch the signal and exit with a report. Plug-ins' leaks are not ours to report.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";
}
// The leak check stays off whatever ASAN_OPTIONS the environment gives (the options above are only defaults).
extern "C" int __lsan_is_turned_off()
{
    return 1;
}
extern "C" const char* __tsan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

namespace
{

class NoWrapper : public engine::fx::VSTWrapperEffectCallbacksIf
{
  public:
    void setPluginParameter(int32_t, float) override {}
    void pluginParameterChanged(int32_t, float) override {}
};

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += static_cast<size_t>(wrote);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestro_vst_scan <plug-in file>\n");
        return 1;
    }
    const int reportFd = ::fcntl(platform::vst::kVstScanReportFd, F_GETFD) >= 0 ? platform::vst::kVstScanReportFd : 1;
    const std::string path(argv[1]);

    platform::vst::VstScanReport report;
    {
        NoWrapper wrapper;
        engine::fx::VstHost host(&wrapper);
        if (host.loadFirst(String::fromUtf8(path.data(), path.size()))) {
            report.loaded = true;
            report.name = host.effectName().c_str();
            report.vendor = host.vendor().c_str();
            report.inputs = host.numInputs();
            report.outputs = host.numOutputs();
            report.parameters = host.numParams();
            report.editor = host.hasEditor();
            host.unload();
        } else {
            report.error = host.lastError().c_str();
        }
    }
    writeAll(reportFd, report.encode());
    return report.loaded ? 0 : 2;
}
