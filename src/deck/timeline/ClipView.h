#pragma once

#include "controls/KestroPixmap.h"
#include "engine/DoubleBufferedList.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <QImage>
#include <QLine>
#include <QRect>
#include <QPointer>
#include <QString>

#include <atomic>
#include <mutex>

#include <cstdint>
#include <memory>
#include <vector>

class QObject;

namespace sw::application
{

// The bytes the timeline view keeps on each clip (TimelineItem::viewFlag). The first two are the clip's grid-edit
// mode and whether its automation lanes are shown; the others are the grid toolbar's modes and pressed buttons.
enum ClipViewFlag : int
{
    kFlagGridEdit = 0,
    kFlagLanesShown = 1,
    kFlagMeasureMode = 2,
    kFlagClearMarkerMode = 3,
    kFlagClearGridPressed = 4,
    kFlagDetectPressed = 5,
    kFlagExitGridEditPressed = 6,
    kFlagAddEffectsPressed = 7,
    kFlagParameterMenuPressed = 8,
    kFlagCloseLanesPressed = 9,
};
static_assert(kFlagCloseLanesPressed < engine::timeline::TimelineItem::kViewFlagCount);

// The timeline view's record of one clip: the clip's facts as the last refresh read them, and the view's drawing
// state for it (filled by the painters).
//
// Threads: the facts are written by the clip-view refresh (on the GUI, notification or clip-loader thread) while
// readers on other threads may read them: each fact is an atomic, and the title is read and written under the view's
// own small lock, so a reader sees every fact either before or after a refresh. The drawing state (surfaces, panel,
// models) belongs to the GUI thread and is destroyed there.
class ClipView
{
  public:
    explicit ClipView(const engine::timeline::TimelineClipRecord& record);
    ~ClipView();
    ClipView(const ClipView&) = delete;
    ClipView& operator=(const ClipView&) = delete;

    // Copies the facts of a fresh record of the same clip.
    void update(const engine::timeline::TimelineClipRecord& record);
    // The facts as one record (the title included).
    [[nodiscard]] engine::timeline::TimelineClipRecord record() const;
    // The clip; null once a refresh found it removed (the view is then on its way to destruction).
    [[nodiscard]] engine::timeline::TimelineItem* item() const { return item_.load(std::memory_order_acquire); }
    [[nodiscard]] int64_t position() const { return position_.load(std::memory_order_relaxed); }
    [[nodiscard]] int64_t sourceLength() const { return sourceLength_.load(std::memory_order_relaxed); }
    [[nodiscard]] int row() const { return row_.load(std::memory_order_relaxed); }
    [[nodiscard]] int64_t timelineStart() const { return timelineStart_.load(std::memory_order_relaxed); }
    [[nodiscard]] int64_t timelineLength() const { return timelineLength_.load(std::memory_order_relaxed); }
    [[nodiscard]] double stretchRatio() const { return stretchRatio_.load(std::memory_order_relaxed); }
    [[nodiscard]] engine::cache::GeneratorIf* waveformGenerator() const { return waveform_.load(); }
    [[nodiscard]] engine::cache::GeneratorIf* beatGenerator() const { return beats_.load(); }
    [[nodiscard]] QString title() const;
    // Whether the title is the track's own tags (else it is the file name), and the clip's path.
    [[nodiscard]] bool titleTagged() const { return titleTagged_.load(std::memory_order_relaxed); }
    [[nodiscard]] QString path() const;
    // Forgets the clip and its generators (a refresh found the clip removed; it is destroyed after the refresh).
    void detach();
    // The overview's image of the clip's waveform columns left to right (rows top to bottom give the height) at
    // `framesPerColumn` source frames per column, in the mode with the base colour; null for an empty rectangle or a
    // clip without waveform data. Drawing thread (TimelineWaveforms.cpp).
    [[nodiscard]] QImage waveformImage(const QRect& columns, double framesPerColumn, const tools::IxoColor& base,
                                       int mode, float saturation, float lightnessFactor) const;

    // Drawing data of the painters (GUI thread).
    std::vector<double> beatColumns;
    std::vector<QLine> beatLines;
    std::vector<QLine> gridLines;
    std::vector<QLine> markerLines;
    std::vector<double> automationColumns;
    std::vector<QLine> automationLines;
    std::unique_ptr<KestroPixmap> clipPixmap;
    std::unique_ptr<KestroPixmap> lanePixmap;
    uint64_t laneKey = 0; // what lanePixmap shows (the lanes' curves and geometry)
    int64_t cachedStart = 0;
    int64_t cachedLength = 0;
    // The clip's effects panel (a utility window of the deck window, released through the window), its effect chain
    // model (owned) and its lane menu with the menu's own chain model (both owned by the window manager's menu).
    QPointer<QObject> effectsPanel;
    QObject* effectsModel = nullptr;
    QPointer<QObject> laneMenu;
    QPointer<QObject> laneMenuModel;

    // The clip's look in the edit view (set by the controller) and its caption surface with the tempo and ratio it
    // was built for (GUI thread).
    uint8_t selected = 0;
    uint8_t hovered = 0;
    std::unique_ptr<KestroPixmap> captionSurface;
    double captionBpm = 0.0;
    double captionRatio = 0.0;
    QString captionTitle; // the library's "artist - title" it was built with

  private:
    std::atomic<int64_t> position_{0};
    std::atomic<int64_t> sourceLength_{0};
    std::atomic<int> row_{0};
    std::atomic<int64_t> timelineStart_{0};
    std::atomic<int64_t> timelineLength_{0};
    std::atomic<double> stretchRatio_{1.0};
    std::atomic<engine::cache::GeneratorIf*> waveform_{nullptr};
    std::atomic<engine::cache::GeneratorIf*> beats_{nullptr};
    std::atomic<engine::timeline::TimelineItem*> item_{nullptr};
    std::atomic<bool> titleTagged_{false};
    mutable std::mutex titleLock_;
    QString title_; // title lock
    QString path_;  // title lock
};

// The double-buffered list of clip views; readers walk it without a lock.
using ClipViewList = DoubleBufferedList<ClipView*>;

} // namespace sw::application
