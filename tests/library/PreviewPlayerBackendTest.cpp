// The preview player's backend and the "previewwaveform" image provider over a factory's browser gears.
#include "BrowserTestSupport.h"

#include "library/BrowserQmlTypes.h"
#include "library/PreviewPlayerBackend.h"
#include "library/PreviewWaveformImageProvider.h"
#include "workspace/GearFactory.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace
{

using sw::application::PreviewPlayerBackend;

TEST(PreviewPlayerBackendTest, StartsWithItsDefaultsAndNotifiesChanges)
{
    PreviewPlayerBackend backend;
    EXPECT_DOUBLE_EQ(backend.volume(), 0.5);
    EXPECT_DOUBLE_EQ(backend.position(), 0.0);
    EXPECT_TRUE(backend.coverImage().isEmpty());
    const QVariantMap info = backend.trackInfo();
    // QVariantMap keeps its keys sorted, so the expected list is alphabetical and not in the order
    // of insertion.
    EXPECT_EQ(QStringList(info.keys()),
              QStringList({"artist", "bpm", "path", "played", "rating", "track", "type"}));
    for (const char* key : {"artist", "track", "type", "path"})
        EXPECT_EQ(info.value(key), QVariant(QString())) << key;
    for (const char* key : {"bpm", "played", "rating"})
        EXPECT_EQ(info.value(key), QVariant(0)) << key;

    // A binding on the volume or the position follows every change, and only changes.
    QSignalSpy volume(&backend, &PreviewPlayerBackend::volumeChanged);
    // Both spies are attached before the first setter runs. Of the two calls with 0.8 only the
    // first changes the volume, hence one signal.
    QSignalSpy position(&backend, &PreviewPlayerBackend::positionChanged);
    backend.setVolume(0.8);
    backend.setVolume(0.8);
    backend.setPosition(0.25);
    EXPECT_EQ(volume.size(), 1);
    EXPECT_EQ(position.size(), 1);
    EXPECT_DOUBLE_EQ(backend.volume(), 0.8);

    QSignalSpy infos(&backend, &PreviewPlayerBackend::trackInfoChanged);
    backend.setTrackInfo({{"track", "Song"}});
    EXPECT_EQ(infos.size(), 1);
    EXPECT_EQ(backend.trackInfo().value("track"), "Song");
}

TEST(PreviewPlayerBackendTest, AWaveformNameCarriesTheTimeItWasSet)
{
    PreviewPlayerBackend backend;
    QSignalSpy changes(&backend, &PreviewPlayerBackend::waveformChanged);
    // The setter stamps the name with the current second, which may turn during the call; reading
    // the clock before and after gives a range that holds either way.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    backend.setWaveform(QStringLiteral("1"));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_EQ(changes.size(), 1);
    // The expected form is the given name, a slash and the seconds, for example "1/1700000000".
    const QStringList parts = backend.waveform().split('/');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], "1");
    EXPECT_GE(parts[1].toLongLong(), before);
    EXPECT_LE(parts[1].toLongLong(), after);
}

// The provider hands out the image of the browser gear the id names: index 1 exists, 5 does not, a negative or
// broken number names none; asked from another thread it does not touch the gears.
TEST(PreviewWaveformImageProviderTest, AnswersWithTheNamedBrowserGearsImage)
{
    GearFactory factory(nullptr);
    // This maker builds the browser gear with a recording device list as its one service and
    // passes the requested type index through.
    factory.setGearMaker(GEARTYPE_BROWSER, [](int typeIndex, GearFactory* owner, QQmlContext*) {
        BrowserGear::Services services;
        services.makeDeviceListModel = kestro::test::recordingDeviceList(nullptr);
        return new BrowserGear(typeIndex, owner, nullptr, nullptr, services);
    });
    auto* first = qobject_cast<BrowserGear*>(factory.createGear(GEARTYPE_BROWSER, 1));
    ASSERT_NE(first, nullptr);
    factory.publishGear(first);
    // The ids below name the gear by this index, so the test stops here if the gear got another
    // one.
    ASSERT_EQ(first->typeIndex(), 1);
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    first->setCoverImage(picture);

    PreviewWaveformImageProvider provider(&factory);
    // No real image has this size, so a write by the provider would show.
    QSize size(-7, -7);
    // The index before the slash picks the gear; the seconds after it play no part in which image
    // comes back.
    EXPECT_EQ(provider.requestImage(QStringLiteral("1/1700000000"), &size, QSize()), picture);
    EXPECT_EQ(size, QSize(-7, -7)) << "the size is not set";
    for (const char* id : {"5/1700000000", "-1/1", "x/1", "0"})
        EXPECT_TRUE(provider.requestImage(QString::fromLatin1(id), &size, QSize()).isNull()) << id;

    // Starts as a real 1x1 image, so that a null result can only come from the provider's answer.
    // Index 1 gave the picture on the main thread, which leaves the calling thread as the reason
    // for the null.
    QImage offThread(1, 1, QImage::Format_ARGB32);
    std::thread loader([&] { offThread = provider.requestImage(QStringLiteral("1/1"), &size, QSize()); });
    // The thread writes offThread and uses the provider by reference, so it must have ended before
    // the result is read.
    loader.join();
    EXPECT_TRUE(offThread.isNull());

    // With no factory to look in, the provider answers with a null image even for an id that
    // worked above.
    PreviewWaveformImageProvider withoutFactory(nullptr);
    EXPECT_TRUE(withoutFactory.requestImage(QStringLiteral("1/1"), &size, QSize()).isNull());
}

} // namespace
