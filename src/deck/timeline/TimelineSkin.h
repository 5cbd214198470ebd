#pragma once

#include "skin/IxoColor.h"
#include "controls/KestroPixmap.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace sw::application
{

// The skin images and small text surfaces the timeline view draws with.
//
// Plain images are loaded once; the four tinted ones (three clip frames, one of them also kept plain, and the grid
// markers' span) are loaded again and colourised whenever the deck colour changes. The row and clip backgrounds
// belong to the waveform surfaces, which load their own. An image that cannot be read is logged once
// per path and stays a 0 x 0 surface, which draws nothing.
//
// GUI thread only.
class TimelineSkin
{
  public:
    enum Image : int
    {
        ClipBorders,          // tinted: a clip on the grid
        ClipBordersPlain,     // a repeat in the edit view
        ClipBordersSelected,  // tinted
        ClipBordersHover,     // tinted
        PlayBordersRepeat,    // the follow view's frame of a repeat
        PlayBorders,          // the follow view's frame
        MeasureBackground,    // tinted
        PositionMarker,
        LoopLeftButton,
        LoopRightButton,
        StretchLeftButton,
        StretchRightButton,
        MeasureDown,
        MeasureUp,
        ClearMarkerDown,
        ClearMarkerUp,
        ClearGridDown,
        ClearGridUp,
        DetectDown,
        DetectUp,
        ExitGridEditDown,
        ExitGridEditUp,
        ManageDown,
        ManageUp,
        ViewDown,
        ViewUp,
        ExitFxEditDown,
        ExitFxEditUp,
        HandleLeftActive,
        HandleLeftInactive,
        HandleRightActive,
        HandleRightInactive,
        HalveButton,
        DoubleButton,
        TempoBoxBackground,
        BeatLine,
        BarLine,
        BarArrow,
        ClipCueMarker,
        TimelineCueMarker,
        LoopBand,
        ReplaceAll,
        ReplaceClip,
        ShadeLeft,
        ShadeRight,
        PointerLine,
        ImageCount
    };

    // Cue glyphs: "1" to "10" at 0 to 9, "C" at 10.
    static constexpr int kCueGlyphCount = 11;
    static constexpr int kCueGlyphC = 10;

    // Makes a surface from a resource path (0 x 0 when unreadable), and a transparent one of a size.
    using Loader = std::function<std::unique_ptr<KestroPixmap>(const QString& path)>;
    using Maker = std::function<std::unique_ptr<KestroPixmap>(int width, int height)>;

    TimelineSkin(Loader loader, Maker maker);
    ~TimelineSkin();
    TimelineSkin(const TimelineSkin&) = delete;
    TimelineSkin& operator=(const TimelineSkin&) = delete;

    // The resource path of an image (":/data/materials/textures/skin/...").
    [[nodiscard]] static QString path(Image image);
    // The file names every deck Part names, the overview strip's and the pointer cursors included.
    [[nodiscard]] static const std::array<const char*, 51>& deckFileNames();

    // Loads every image and surface; the tinted images with the colour.
    void load(const tools::IxoColor& deckColor);
    // Loads the tinted images again and tints them with the colour.
    void loadTinted(const tools::IxoColor& deckColor);
    // Frees every image, glyph and surface.
    void release();
    [[nodiscard]] bool isLoaded() const { return loaded_; }

    // The image; never null once loaded (an unreadable one is 0 x 0).
    [[nodiscard]] const KestroPixmap* image(Image image) const { return images_[static_cast<size_t>(image)].get(); }
    [[nodiscard]] int width(Image image) const;
    [[nodiscard]] int height(Image image) const;
    [[nodiscard]] const KestroPixmap* cueGlyph(int index) const;
    [[nodiscard]] const KestroPixmap* veil() const { return veil_.get(); }
    [[nodiscard]] KestroPixmap* rulerLabel() const { return rulerLabel_.get(); }

  private:
    void loadImage(Image image);

    Loader loader_;
    Maker maker_;
    std::array<std::unique_ptr<KestroPixmap>, ImageCount> images_{};
    std::array<std::unique_ptr<KestroPixmap>, kCueGlyphCount> cueGlyphs_{};
    std::unique_ptr<KestroPixmap> veil_;
    std::unique_ptr<KestroPixmap> rulerLabel_;
    bool loaded_ = false;
};

} // namespace sw::application
