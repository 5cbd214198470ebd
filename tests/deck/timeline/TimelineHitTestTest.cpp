// What lies under the pointer on a clip in grid-edit mode: marker edges, the marker's buttons and tempo box, the
// inside of its span, beats, and nothing.
#include "deck/timeline/TimelineHitTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sw::application
{
namespace
{

// Beats every 22,050 source frames (120 BPM), as the beat generator reports them for a column range.
int beatsEvery22050(double start, int width, double perColumn, std::vector<double>& out, int& first)
{
    // The start argument is in columns, so a beat's column is beat / perColumn - start: at 1,000
    // frames per column and start 0, beat 1 lands at 22.05. The loop covers 200 beats, from frame
    // 0 up to but not including 4,410,000.
    out.clear();
    first = -1;
    for (int64_t beat = 0; beat < 4410000; beat += 22050) {
        const double column = static_cast<double>(beat) / perColumn - start;
        if (column >= 0 && column < width) {
            // Keeps the number of the first beat in range, so that out[i] is beat first + i; -1
            // marks that none was found yet.
            if (first < 0)
                first = static_cast<int>(beat / 22050);
            out.push_back(column);
        }
    }
    // With no beat in range, first becomes 0 and the returned count of 0 tells the caller to
    // ignore it.
    if (first < 0)
        first = 0;
    return static_cast<int>(out.size());
}

TEST(TimelineHitTest, FindsEachPartOfAMarkerAndTheBeats)
{
    // 1,000 frames per pixel over 300 x 200 pixels, one row of 200 px: the marker band's middle lies at y = 110.
    const TimelineViewport view(0, 300000, 300, 200, true, 150, 0, false, 0, 1.0, 0.0);
    const GridHitSizes sizes{10, 20, 10, 20, 10, 16};
    struct Case
    {
        const char* what;
        double ratio;
        int64_t markerStart;
        double span;
        uint8_t startSide, endSide;
        int row;
        int x, y;
        int kind;
        int64_t position;
        int markerIndex;
    };
    // The marker spans columns 44.1 to 88.2. The expected positions are offsets from an edge:
    // 54,100 is the start plus 10 px, 45,100 the start plus 1 px, 89,200 the end plus 1 px. Beats
    // give their own frame, 66,150 being beat 3 at column 66.15. In the stretched case, source
    // frame 88,200 at ratio 2 is drawn at column 44.1 again, and 10 px are worth 20,000 source
    // frames, hence 108,200.
    const Case cases[] = {
        {"start edge, inner side", 1, 44100, 44100, 0, 0, 0, 50, 100, 0, 54100, 0},
        {"start edge, outer side", 1, 44100, 44100, 1, 0, 0, 40, 100, 0, 45100, 0},
        {"end edge, inner side", 1, 44100, 44100, 0, 0, 0, 80, 100, 1, 89200, 0},
        {"end edge, outer side", 1, 44100, 44100, 0, 1, 0, 95, 100, 1, 98200, 0},
        {"halve button", 1, 44100, 44100, 0, 0, 0, 50, 130, 2, 89200, 0},
        {"double button", 1, 44100, 44100, 0, 0, 0, 80, 130, 3, 89200, 0},
        {"tempo box", 1, 44100, 44100, 0, 0, 0, 66, 90, 4, 89200, 0},
        {"inside the span", 1, 44100, 44100, 0, 0, 0, 66, 150, 6, 89200, 0},
        {"a beat inside the marker, above the band", 1, 44100, 44100, 0, 0, 0, 66, 10, 5, 66150, 0},
        {"a beat outside every marker", 1, 44100, 44100, 0, 0, 0, 20, 150, 5, 22050, -1},
        {"nothing", 1, 44100, 44100, 0, 0, 0, 210, 150, 7, 0, -1},
        {"a stretched clip in source terms", 2, 88200, 88200, 0, 0, 0, 50, 100, 0, 108200, 0},
        {"the second row", 1, 44100, 44100, 0, 0, 1, 50, 300, 0, 54100, 0},
        {"the second row's band is not the first's", 1, 44100, 44100, 0, 0, 1, 50, 100, 7, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<engine::timeline::BeatGridAnchor> markers{
            {c.markerStart, c.span, 44100.0, 1.0, c.startSide, c.endSide, 0, nullptr}};
        GridHitClip clip;
        clip.position = 0;
        clip.sourceLength = 441000;
        clip.stretchRatio = c.ratio;
        clip.row = c.row;
        clip.gridEdit = true;
        clip.markers = &markers;
        clip.beatsInRange = beatsEvery22050;
        // The timeline position comes from the same viewport as the hit test, so x and p cannot
        // disagree.
        const int64_t p = view.pointerToTimeline(c.x, c.y, false).position;
        ClipHit hit;
        // The return value has to agree with the kind: true for whatever was hit, false for
        // nothing.
        EXPECT_EQ(hitTestGrid(view, 200 * 1.0, clip, sizes, c.x, c.y, p, hit), c.kind != ClipHit::kNothing);
        EXPECT_EQ(hit.kind, c.kind);
        EXPECT_EQ(hit.position, c.position);
        EXPECT_EQ(hit.markerIndex, c.markerIndex);
    }
}

TEST(TimelineHitTest, OnlyVisibleClipsInGridEditModeAreHit)
{
    const TimelineViewport view(0, 300000, 300, 200, true, 150, 0, false, 0, 1.0, 0.0);
    const std::vector<engine::timeline::BeatGridAnchor> markers{{44100, 44100, 44100.0, 1.0, 0, 0, 0, nullptr}};
    struct Case
    {
        const char* what;
        int64_t position;
        bool gridEdit;
    };
    // The view shows frames 0 to 300,000. A clip at 300,001 starts just past it, and one at
    // -441,000 with 441,000 frames ends exactly at frame 0, which already counts as out of view.
    for (const Case& c : {Case{"not in grid-edit mode", 0, false}, Case{"right of the view", 300001, true},
                          Case{"left of the view", -441000, true}}) {
        SCOPED_TRACE(c.what);
        GridHitClip clip;
        clip.position = c.position;
        clip.sourceLength = 441000;
        clip.gridEdit = c.gridEdit;
        clip.markers = &markers;
        clip.beatsInRange = beatsEvery22050;
        ClipHit hit;
        // Starts from a kind other than kNothing, so the check below proves that a miss overwrites
        // what the caller left in the result.
        hit.kind = 0;
        EXPECT_FALSE(hitTestGrid(view, 200, clip, GridHitSizes{10, 20, 10, 20, 10, 16}, 50, 100, 50000, hit));
        EXPECT_EQ(hit.kind, ClipHit::kNothing);
    }
}

} // namespace
} // namespace sw::application
