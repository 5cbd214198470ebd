// A waveform change redraws only the columns of the timeline view that show the changed frames: the mapping from a
// clip's source frames to view and ring columns, the columns a change redraws (and asks the generator for), the
// picture after such a redraw against a full one, the changes that redraw the whole view, and the whole chain over a
// real track whose fine-drawing reader decodes while the view moves.
#include "DeckFixture.h"
#include "TimelineFakes.h"
#include "WaveformFakes.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineRefreshColumns.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "support/AudioFixtures.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace sw::application::test
{
namespace
{

using refresh::Columns;
using refresh::RingRun;
using refresh::Span;

bool sameColumns(const std::vector<Columns>& a, const std::vector<Columns>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first || a[i].last != b[i].last)
            return false;
    }
    return true;
}

TEST(TimelineRefreshColumns, SourceFramesLandWhereTheStripsDrawThem)
{
    struct Case
    {
        const char* what;
        refresh::ClipPlacement clip; // position, ratio, timeline start, timeline length
        double sourceStart, sourceEnd;
        Span want;
    };
    const Case cases[] = {
        {"a clip at 0", {0, 1.0, 0, 44100}, 1000, 2000, {1000, 2000}},
        {"placed later and stretched", {44100, 2.0, 44100, 22050}, 1000, 2000, {44600, 45100}},
        {"the cut-in hides the start", {0, 1.0, 10000, 34100}, 5000, 12000, {10000, 12000}},
        {"past the clip's end", {0, 1.0, 0, 44100}, 40000, 50000, {40000, 44100}},
        {"wholly past the end: empty", {0, 1.0, 0, 44100}, 50000, 60000, {}},
        {"a ratio of 0: empty", {0, 0.0, 0, 44100}, 1000, 2000, {}},
        {"a ratio that is no number: empty", {0, std::nan(""), 0, 44100}, 1000, 2000, {}},
        {"an empty source range", {0, 1.0, 0, 44100}, 2000, 2000, {}},
    };
    for (const Case& c : cases) {
        const Span got = refresh::sourceOnTimeline(c.clip, c.sourceStart, c.sourceEnd);
        EXPECT_EQ(got.empty(), c.want.empty()) << c.what;
        if (!c.want.empty()) {
            EXPECT_DOUBLE_EQ(got.start, c.want.start) << c.what;
            EXPECT_DOUBLE_EQ(got.end, c.want.end) << c.what;
        }
    }
}

TEST(TimelineRefreshColumns, ViewColumnsMergeAndWrapAroundTheRing)
{
    struct ViewCase
    {
        const char* what;
        Span span;
        double origin;
        bool shown;
        Columns want;
    };
    // 100 frames per column, 400 columns.
    const ViewCase views[] = {
        {"inside, with a column either side", {10000, 12000}, 0.0, true, {99, 120}},
        {"from a later origin", {10000, 12000}, 50.0, true, {49, 70}},
        {"a fractional origin", {10050, 10060}, 0.5, true, {99, 101}},
        {"starting left of the view", {-5000, 1000}, 0.0, true, {0, 10}},
        {"ending right of the view", {39000, 90000}, 0.0, true, {389, 399}},
        {"left of the view", {-5000, -1000}, 0.0, false, {}},
        {"right of the view", {41000, 50000}, 0.0, false, {}},
        {"empty", {1000, 1000}, 0.0, false, {}},
    };
    for (const ViewCase& c : views) {
        Columns got;
        ASSERT_EQ(refresh::viewColumns(c.span, 100.0, c.origin, 400, got), c.shown) << c.what;
        if (c.shown) {
            EXPECT_EQ(got.first, c.want.first) << c.what;
            EXPECT_EQ(got.last, c.want.last) << c.what;
        }
    }

    std::vector<Columns> runs{{50, 60}, {10, 20}, {21, 30}, {55, 70}, {100, 100}};
    refresh::mergeColumns(runs);
    EXPECT_TRUE(sameColumns(runs, {{10, 30}, {50, 70}, {100, 100}})) << "touching and overlapping runs join";

    struct RingCase
    {
        const char* what;
        Columns columns;
        int offset;
        std::vector<RingRun> want;
    };
    const RingCase rings[] = {
        {"offset 0", {10, 20}, 0, {{10, 20, 10}}},
        {"moved along", {10, 20}, 150, {{160, 170, 10}}},
        {"wrapping past the end", {240, 260}, 150, {{390, 399, 240}, {0, 10, 250}}},
        {"the whole view", {0, 399}, 399, {{399, 399, 0}, {0, 398, 1}}},
        {"nothing", {5, 4}, 0, {}},
    };
    for (const RingCase& c : rings) {
        RingRun got[2];
        const int count = refresh::ringRuns(c.columns, c.offset, 400, got);
        ASSERT_EQ(count, static_cast<int>(c.want.size())) << c.what;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(got[i].x1, c.want[static_cast<size_t>(i)].x1) << c.what;
            EXPECT_EQ(got[i].x2, c.want[static_cast<size_t>(i)].x2) << c.what;
            EXPECT_EQ(got[i].viewColumn, c.want[static_cast<size_t>(i)].viewColumn) << c.what;
        }
    }
}

// The columns where two pictures differ, as text ("" when none).
std::string differingColumns(const QImage& a, const QImage& b)
{
    std::string out;
    for (int x = 0; x < a.width() && x < b.width(); ++x) {
        for (int y = 0; y < a.height() && y < b.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                out += std::to_string(x) + " ";
                break;
            }
        }
    }
    return out;
}

// The columns whose drawn height (rows that are not the follow view's black) differs by more than two rows.
std::string columnsOfOtherHeight(const QImage& a, const QImage& b)
{
    const auto height = [](const QImage& image, int x) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += image.pixel(x, y) != qRgba(0, 0, 0, 255) ? 1 : 0;
        return rows;
    };
    std::string out;
    for (int x = 0; x < a.width() && x < b.width(); ++x) {
        if (std::abs(height(a, x) - height(b, x)) > 2)
            out += std::to_string(x) + " ";
    }
    return out;
}

QImage renderFrame(Timeline& timeline)
{
    QImage image(static_cast<int>(timeline.width()), static_cast<int>(timeline.height()),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    timeline.paint(&painter);
    painter.end();
    return image;
}

// A timeline view of 400 x 60 pixels at 450 frames per column in the follow view, whose clip views draw from a fake
// generator: a unit's entry is loud where the test changed the source frames, else a quiet pattern.
class TimelineRefreshTest : public DeckFixture
{
  protected:
    static constexpr int kWidth = 400;
    static constexpr double kZoom = 450.0;

    TimelineRefreshTest()
        : timeline(clock.clock(), nullptr)
        , fake([this](int64_t unit) { return entryOf(unit); })
    {
        timeline.setSize(QSizeF(kWidth, 60));
        timeline.setWaveformMode(WAVEFORM_MODE_FILLED);
        renderFrame(timeline);
    }

    uint32_t entryOf(int64_t unit) const
    {
        const double frame = static_cast<double>(unit) * perUnit;
        for (const Span& changed : changes) {
            if (frame + perUnit > changed.start && frame < changed.end)
                return encodeWaveformEntry(0xF800, 5, 250);
        }
        return unit % 7 < 3 ? encodeWaveformEntry(0x07FF, 90, 165) : encodeWaveformEntry(0x8410, 110, 145);
    }

    // Shows a clip of the deck's track through the fake.
    void showClip(engine::timeline::TimelineItem& item, int64_t position, double ratio, int64_t cutIn, int64_t length)
    {
        engine::timeline::TimelineClipRecord record;
        record.item = &item;
        record.position = position;
        record.stretchRatio = ratio;
        record.timelineStart = position + static_cast<int64_t>(static_cast<double>(cutIn) / ratio);
        record.timelineLength = static_cast<int64_t>(static_cast<double>(length) / ratio);
        record.waveformGenerator = &fake;
        perUnit = ratio * kZoom;
        ClipViewList::List& views = timeline.clipViews().beginAccess(true);
        views.push_back(new ClipView(record));
        timeline.clipViews().endAccess(true, false, true);
    }

    // The view from whole column `column` on, drawn afresh.
    void viewFrom(int64_t column)
    {
        TimelineViewport& view = *timeline.viewportRef();
        view.setLength(kZoom * kWidth);
        view.setStart(static_cast<double>(column) * kZoom);
        view.markChanged();
        startColumn = column;
        renderFrame(timeline);
        ASSERT_TRUE(timeline.lastFrameDirty());
        settle();
    }

    // Draws until a frame is not drawn afresh (every change counted before is drawn).
    void settle()
    {
        for (int i = 0; i < 8 && timeline.lastFrameDirty(); ++i)
            renderFrame(timeline);
        ASSERT_FALSE(timeline.lastFrameDirty());
    }

    // Moves the view by whole columns, one frame per step, none drawn afresh.
    void scroll(int columns)
    {
        startColumn += columns;
        timeline.viewportRef()->setStart(static_cast<double>(startColumn) * kZoom);
        renderFrame(timeline);
        ASSERT_FALSE(timeline.lastFrameDirty());
    }

    QImage fullRedraw()
    {
        timeline.viewportRef()->markChanged();
        return renderFrame(timeline);
    }

    ManualClock clock;
    Timeline timeline;
    FakeWaveform fake;
    std::vector<Span> changes;
    double perUnit = kZoom;
    int64_t startColumn = 0;
};

TEST_F(TimelineRefreshTest, AWaveformChangeRedrawsOnlyTheColumnsShowingIt)
{
    struct Case
    {
        const char* what;
        int64_t positionColumn;
        double ratio;
        int64_t cutInColumns; // in source columns of the clip
        std::vector<int> scrolls;
        double changedFrom, changedTo; // source frames
        int firstChanged, lastChanged; // the view columns that show them; -1: none
    };
    const double z = kZoom;
    const Case cases[] = {
        {"in view", 0, 1.0, 0, {}, 100 * z, 130 * z, 100, 129},
        {"after scrolls that moved the ring", 0, 1.0, 0, {37, 41}, 200 * z, 210 * z, 122, 131},
        {"stretched, placed later, wrapping around the ring", 50, 2.0, 0, {60, 90}, 330 * 2 * z, 370 * 2 * z, 230, 269},
        {"behind the cut-in only the shown part", 0, 1.0, 100, {}, 0, 120 * z, 100, 119},
        {"out of view: nothing", 0, 1.0, 0, {}, 1000 * z, 1010 * z, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        changes.clear();
        {
            ClipViewList::List& views = timeline.clipViews().beginAccess(true);
            for (ClipView* view : views)
                delete view;
            views.clear();
            timeline.clipViews().endAccess(true, false, true);
        }
        removeAll();
        engine::timeline::TimelineItem& clip = addClip(0);
        showClip(clip, static_cast<int64_t>(c.positionColumn * z), c.ratio,
                 static_cast<int64_t>(c.cutInColumns * z * c.ratio), static_cast<int64_t>(2000 * z * c.ratio));
        viewFrom(0);
        for (int columns : c.scrolls)
            scroll(columns);

        changes.push_back(Span{c.changedFrom, c.changedTo});
        const QImage stale = renderFrame(timeline);
        fake.requests.clear();
        timeline.onItemWaveformChanged(&clip, static_cast<int64_t>(c.changedFrom),
                                       static_cast<int64_t>(c.changedTo - c.changedFrom));
        const QImage partial = renderFrame(timeline);
        EXPECT_FALSE(timeline.lastFrameDirty());
        const std::vector<Columns> redrawn = timeline.lastRefreshedColumns();
        const std::vector<FakeWaveform::Request> asked = fake.requests;
        const QImage full = fullRedraw();
        EXPECT_EQ(differingColumns(partial, full), "") << "the picture after the partial redraw is the full redraw's";

        if (c.firstChanged < 0) {
            EXPECT_TRUE(redrawn.empty());
            EXPECT_TRUE(asked.empty());
            continue;
        }
        EXPECT_NE(stale, full) << "the change shows";
        ASSERT_EQ(redrawn.size(), 1u);
        EXPECT_LE(redrawn[0].first, c.firstChanged);
        EXPECT_GE(redrawn[0].last, c.lastChanged);
        EXPECT_LE(redrawn[0].last - redrawn[0].first + 1, c.lastChanged - c.firstChanged + 1 + 24)
            << "a few columns either side, for what a column reads past its own frames";
        // The generator is asked for the redrawn columns only (requests count units from the clip's origin).
        ASSERT_FALSE(asked.empty());
        for (const FakeWaveform::Request& request : asked) {
            const double column = request.start + c.positionColumn - static_cast<double>(startColumn);
            EXPECT_GE(column, redrawn[0].first);
            EXPECT_LE(column + request.count - 1, redrawn[0].last);
        }
    }
}

TEST_F(TimelineRefreshTest, ChangesThatCannotBeMappedRedrawTheWholeView)
{
    engine::timeline::TimelineItem& clip = addClip(0);
    engine::timeline::TimelineItem& unshown = addClip(44100);
    showClip(clip, 0, 1.0, 0, 44100);
    viewFrom(0);

    const auto frameAfter = [&](const auto& change) {
        change();
        renderFrame(timeline);
        return timeline.lastFrameDirty();
    };
    EXPECT_FALSE(frameAfter([&] { timeline.onItemWaveformChanged(&unshown, 0, 1000); }))
        << "a clip without a view: nothing to draw";
    EXPECT_TRUE(timeline.lastRefreshedColumns().empty());
    EXPECT_TRUE(frameAfter([&] { timeline.onItemWaveformChanged(&clip, 0, 0); })) << "no range given";
    EXPECT_FALSE(frameAfter([&] {
        for (int i = 0; i < 200; ++i)
            timeline.onItemWaveformChanged(&clip, i * 100, 100);
    })) << "an analysis's windows, one after the other, join";
    ASSERT_EQ(timeline.lastRefreshedColumns().size(), 1u);
    EXPECT_LE(timeline.lastRefreshedColumns()[0].first, 0);
    EXPECT_GE(timeline.lastRefreshedColumns()[0].last, 44);
    EXPECT_TRUE(frameAfter([&] {
        for (int i = 0; i < 65; ++i)
            timeline.onItemWaveformChanged(&clip, i * 600, 100);
    })) << "more separate changes than the frame keeps";
    EXPECT_FALSE(frameAfter([&] {})) << "and the frame after draws nothing afresh";

    clip.setCutOut(44100);
    clip.setRightRepeatLength(44100);
    clip.updateRepeats(&deck);
    ASSERT_FALSE(clip.rightRepeats().empty());
    EXPECT_TRUE(frameAfter([&] { timeline.onItemWaveformChanged(&clip, 0, 1000); }))
        << "a clip with repeats shows its source in more places";
    clip.setRightRepeatLength(0);
    clip.updateRepeats(&deck);
}

// The whole chain: a real track at 100 frames per column, drawn from audio its fine-drawing reader decodes on
// the cache's workers while the view moves like playback. The frames are not drawn afresh, and once the decoding has
// settled every column has the shape a full redraw gives it.
TEST_F(TimelineRefreshTest, APlayingViewOverATrackDecodedWhileItMovesEndsShapedAsAFullRedraw)
{
    // A sine of 441 Hz: every column of 100 frames holds a whole period, so each has the same height however the
    // strips group their frames, and one drawn before its audio was decoded stands out flat.
    std::vector<float> samples(2 * 441000);
    for (size_t k = 0; k < samples.size() / 2; ++k)
        samples[2 * k] = samples[2 * k + 1] = static_cast<float>(0.6 * std::sin(2.0 * M_PI * 441.0 * k / 44100.0));
    const std::string path = home.file("sine.wav");
    ASSERT_TRUE(kestro::test::writeAudio(path, samples, kestro::test::AudioSpec{}));
    clips.push_back(
        std::make_unique<engine::timeline::TimelineItem>(String(path.c_str()), 0, 0, cache.get(), &manager));
    engine::timeline::TimelineItem& clip = *clips.back();
    deck.addItem(&clip, false);
    ASSERT_TRUE(engine::timeline::test::eventually(
        [&] {
            auto* wave = dynamic_cast<engine::cache::WaveformGeneratorA*>(clip.fetchWaveformGenerator());
            return wave != nullptr;
        },
        std::chrono::seconds(30)))
        << "the track has its waveform generator";
    timeline.setContainer(&deck);
    timeline.clipViews().refresh(true);
    constexpr double kFrom = 8 * 44100.0; // ahead of the analysis, which decodes from the start
    TimelineViewport& view = *timeline.viewportRef();
    view.setLength(100.0 * kWidth);
    view.setStart(kFrom);
    view.markChanged();
    renderFrame(timeline);
    QCoreApplication::processEvents();
    settle();

    // Two whole columns a frame, so that the moved view and a full redraw sample the same columns.
    int afresh = 0;
    for (int frame = 0; frame < 60; ++frame) {
        QCoreApplication::processEvents();
        view.setStart(kFrom + frame * 200.0);
        renderFrame(timeline);
        afresh += timeline.lastFrameDirty() ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The reader's first use and the clip's readiness draw the whole view; the analysis and the decoding do not.
    EXPECT_LE(afresh, 4) << "the frames of a moving view are not drawn afresh";

    // Settled: ten frames in a row with nothing to redraw.
    int quiet = 0;
    ASSERT_TRUE(engine::timeline::test::eventually(
        [&] {
            QCoreApplication::processEvents();
            renderFrame(timeline);
            quiet = timeline.lastRefreshedColumns().empty() && !timeline.lastFrameDirty() ? quiet + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return quiet >= 10;
        },
        std::chrono::seconds(20)));
    const QImage partial = renderFrame(timeline);
    const QImage full = fullRedraw();
    // The strips of scrolled-in columns are asked for from another first column than a full redraw's, and a column's
    // level blocks and colour depend on where a request starts: the shapes agree, not every pixel.
    EXPECT_EQ(columnsOfOtherHeight(partial, full), "") << "no column is left as drawn before its audio was decoded";
    timeline.setContainer(nullptr);
}

} // namespace
} // namespace sw::application::test
