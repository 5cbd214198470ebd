// The iTunes library file is outside input: no file may crash or exhaust the reader, a file that does not read gives
// an empty map from the parser and, from the library reader, what can be read of it with its damage named; every
// track kept names an audio file, and no two kept tracks share an id.
#include "library/AudioFileUrls.h"
#include "library/ITunesLibraryReader.h"
#include "library/LibraryTrack.h"
#include "library/PListParser.h"

#include <QBuffer>
#include <QByteArray>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

void quiet(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& /*text*/) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(installed);
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    bool ok = false;
    const QVariant value = PListParser().parse(&buffer, nullptr, &ok);
    if (!ok && (value.typeId() != QMetaType::QVariantMap || !value.toMap().isEmpty()))
        std::abort();
    buffer.seek(0);
    const ITunesLibraryContents contents = ITunesLibraryReader::read(&buffer);
    if (!ok && (!contents.damaged || contents.problems.isEmpty() || contents.faultLine < 1))
        std::abort();
    if (ok && contents.damaged)
        std::abort();
    QSet<int> ids;
    for (const ITunesTrack& track : contents.tracks) {
        if (!isAudioFilePath(track.path) || ids.contains(track.id))
            std::abort();
        ids.insert(track.id);
        delete ITunesLibraryReader::makeRecord(track);
    }
    return 0;
}
