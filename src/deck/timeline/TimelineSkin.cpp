/*
 * Loads and holds the pictures and small text surfaces for drawing the timeline, made through two
 * functions given to the constructor. A table in the order of the Image enum gives each slot its
 * file and says whether it takes the deck colour. load fills the plain slots, the veil, the ruler
 * label and the cue glyphs, then hands over to loadTinted, which can be called again by itself for
 * a new colour. release empties everything, after which load works again. The getters return
 * pointers that the skin still owns.
 */
#include "deck/timeline/TimelineSkin.h"

#include "common/TextHelpers.h"

#include <QDebug>
#include <QFont>
#include <QFontMetrics>
#include <QSet>

#include <mutex>

namespace sw::application
{

namespace
{
const char* const kSkinFolder = ":/data/materials/textures/skin/";

// One slot of the skin. The same file may stand in several slots: borders_clip.png is there once
// tinted and once plain, each with a surface of its own, so tinting one leaves the other as it
// was.
struct ImageFile
{
    const char* name;
    bool tinted;
};

// In the order of TimelineSkin::Image.
const std::array<ImageFile, TimelineSkin::ImageCount> kImageFiles{{
    {"borders_clip.png", true},
    {"borders_clip.png", false},
    {"borders_clip_selected.png", true},
    {"borders_clip_hover.png", true},
    {"borders_clip_playmode.png", false},
    {"borders_clip_playmode.png", false},
    {"measure_background.png", true},
    {"placeholder_waveformposition.png", false},
    {"button_clip_loop_left.png", false},
    {"button_clip_loop_right.png", false},
    {"button_clip_stretch_left.png", false},
    {"button_clip_stretch_right.png", false},
    {"placeholder_measure_button_down.png", false},
    {"placeholder_measure_button_up.png", false},
    {"placeholder_clearmarker_button_down.png", false},
    {"placeholder_clearmarker_button_up.png", false},
    {"placeholder_cleargrid_button_down.png", false},
    {"placeholder_cleargrid_button_up.png", false},
    {"placeholder_detect_button_down.png", false},
    {"placeholder_detect_button_up.png", false},
    {"placeholder_exitgridedit_button_down.png", false},
    {"placeholder_exitgridedit_button_up.png", false},
    {"placeholder_manage_button_down.png", false},
    {"placeholder_manage_button_up.png", false},
    {"placeholder_view_button_down.png", false},
    {"placeholder_view_button_up.png", false},
    {"placeholder_exitfxedit_button_down.png", false},
    {"placeholder_exitfxedit_button_up.png", false},
    {"gridedit_beatmeasure_left_active.png", false},
    {"gridedit_beatmeasure_left_inactive.png", false},
    {"gridedit_beatmeasure_right_active.png", false},
    {"gridedit_beatmeasure_right_inactive.png", false},
    {"button_div2.png", false},
    {"button_mul2.png", false},
    {"background_gtextbox.png", false},
    {"placeholder_timeposition.png", false},
    {"placeholder_timeposition4.png", false},
    {"placeholder_gridarrow.png", false},
    {"cuemarker_clip.png", false},
    {"cuemarker_timeline.png", false},
    {"background_timeline-loop.png", false},
    {"replace_all.png", false},
    {"replace_clip.png", false},
    {"waveform_shade_left.png", false},
    {"waveform_shade_right.png", false},
    {"cursor_line.png", false},
}};

// Logs an unreadable image once per path for the whole program.
void reportUnreadable(const QString& path)
{
    // Both statics are shared by every skin in the program, so a second skin that meets the same
    // bad file logs nothing.
    static std::mutex lock;
    static QSet<QString> reported;
    std::lock_guard<std::mutex> guard(lock);
    if (reported.contains(path))
        return;
    reported.insert(path);
    qWarning().noquote() << "The timeline skin image" << path << "cannot be read; it is not drawn.";
}
} // namespace

// Only stores the two functions; no surface is made before load or loadTinted is called.
TimelineSkin::TimelineSkin(Loader loader, Maker maker)
    : loader_(std::move(loader))
    , maker_(std::move(maker))
{}

TimelineSkin::~TimelineSkin() = default;

// Indexes the table without a range check, so the image must be a real slot and not ImageCount.
QString TimelineSkin::path(Image image)
{
    return QString::fromLatin1(kSkinFolder) + QString::fromLatin1(kImageFiles[static_cast<size_t>(image)].name);
}

// Lists each file once, where the slot table names two of its files twice: its 46 slots use 44
// files. The other seven here, such as the row and clip backgrounds and the pointer cursors, have
// no slot in this class. The array's size is part of the return type, so a new name means changing
// the header as well.
const std::array<const char*, 51>& TimelineSkin::deckFileNames()
{
    static const std::array<const char*, 51> names{"background_track.png",
                                                   "background_clip.png",
                                                   "borders_clip.png",
                                                   "borders_clip_selected.png",
                                                   "borders_clip_hover.png",
                                                   "borders_clip_playmode.png",
                                                   "measure_background.png",
                                                   "placeholder_waveformposition.png",
                                                   "button_clip_loop_left.png",
                                                   "button_clip_loop_right.png",
                                                   "button_clip_stretch_left.png",
                                                   "button_clip_stretch_right.png",
                                                   "placeholder_measure_button_down.png",
                                                   "placeholder_measure_button_up.png",
                                                   "placeholder_clearmarker_button_down.png",
                                                   "placeholder_clearmarker_button_up.png",
                                                   "placeholder_cleargrid_button_down.png",
                                                   "placeholder_cleargrid_button_up.png",
                                                   "placeholder_detect_button_down.png",
                                                   "placeholder_detect_button_up.png",
                                                   "placeholder_exitgridedit_button_down.png",
                                                   "placeholder_exitgridedit_button_up.png",
                                                   "placeholder_manage_button_down.png",
                                                   "placeholder_manage_button_up.png",
                                                   "placeholder_view_button_down.png",
                                                   "placeholder_view_button_up.png",
                                                   "placeholder_exitfxedit_button_down.png",
                                                   "placeholder_exitfxedit_button_up.png",
                                                   "gridedit_beatmeasure_left_active.png",
                                                   "gridedit_beatmeasure_left_inactive.png",
                                                   "gridedit_beatmeasure_right_active.png",
                                                   "gridedit_beatmeasure_right_inactive.png",
                                                   "button_div2.png",
                                                   "button_mul2.png",
                                                   "background_gtextbox.png",
                                                   "placeholder_timeposition.png",
                                                   "placeholder_timeposition4.png",
                                                   "placeholder_gridarrow.png",
                                                   "cuemarker_clip.png",
                                                   "cuemarker_timeline.png",
                                                   "background_timeline-loop.png",
                                                   "replace_all.png",
                                                   "replace_clip.png",
                                                   "waveform_shade_left.png",
                                                   "waveform_shade_right.png",
                                                   "cursor_line.png",
                                                   "background_viewport.png",
                                                   "placeholder_addtotimeline.png",
                                                   "cursor_addpoint.png",
                                                   "cursor_deletepoint.png",
                                                   "cursor_handletool.png"};
    return names;
}

void TimelineSkin::loadImage(Image image)
{
    const QString file = path(image);
    std::unique_ptr<KestroPixmap> surface = loader_(file);
    // A surface without width or height is reported but kept. A null one is replaced with an empty
    // surface from maker_, because loadTinted calls colorize on the slot without a null test.
    if (surface == nullptr || surface->width() <= 0 || surface->height() <= 0) {
        reportUnreadable(file);
        if (surface == nullptr)
            surface = maker_(0, 0);
    }
    // Frees the surface that was in the slot, so a pointer taken earlier from image() is no longer
    // valid once the slot is loaded again.
    images_[static_cast<size_t>(image)] = std::move(surface);
}

void TimelineSkin::load(const tools::IxoColor& deckColor)
{
    // A second call does nothing, even with another colour; a colour change has to go through
    // loadTinted.
    if (loaded_)
        return;
    // Takes the plain slots only. The tinted ones are left to loadTinted below, so that no file is
    // read twice for one slot.
    for (int i = 0; i < ImageCount; ++i) {
        if (!kImageFiles[static_cast<size_t>(i)].tinted)
            loadImage(static_cast<Image>(i));
    }
    // Stays blank here. rulerLabel() hands it out as a writable pointer, unlike the other
    // surfaces, so its content can be drawn later.
    rulerLabel_ = maker_(65, 12);
    veil_ = maker_(10, 10);
    if (veil_ != nullptr)
        veil_->fill(QColor(0, 0, 0, 50));
    QFont glyphFont(QStringLiteral("Arial"), 9);
    // The weight must be set before the metrics are made, since QFontMetrics keeps the font as it
    // was at construction and would otherwise measure the narrower normal weight.
    glyphFont.setWeight(QFont::Bold);
    const QFontMetrics metrics(glyphFont);
    for (int i = 0; i < kCueGlyphCount; ++i) {
        const QString label = i == kCueGlyphC ? QStringLiteral("C") : QString::number(i + 1);
        const int w = metrics.horizontalAdvance(label);
        const int h = metrics.height();
        // Sized to the label's own advance and the font's height, so "10" gets a wider surface
        // than "1" and the drawing code can place a glyph by its width.
        cueGlyphs_[static_cast<size_t>(i)] = maker_(w, h);
        if (cueGlyphs_[static_cast<size_t>(i)] != nullptr)
            cueGlyphs_[static_cast<size_t>(i)]->drawText(QRectF(0, 0, w, h), glyphFont, QColor(0, 0, 0, 255),
                                                         common::qStringToString(label));
    }
    // Fills the remaining slots. loaded_ is set only after this, when every slot has been through
    // loadImage.
    loadTinted(deckColor);
    loaded_ = true;
}

// Reads the files again instead of tinting the surfaces it has, because those already carry the
// last colour and a new one would be laid over it. It does not look at loaded_: called before
// load, it fills just the tinted slots and isLoaded() stays false.
void TimelineSkin::loadTinted(const tools::IxoColor& deckColor)
{
    for (int i = 0; i < ImageCount; ++i) {
        if (!kImageFiles[static_cast<size_t>(i)].tinted)
            continue;
        loadImage(static_cast<Image>(i));
        images_[static_cast<size_t>(i)]->colorize(deckColor);
    }
}

// Every pointer handed out by the getters ends here. The loader and maker are kept and loaded_
// goes back to false, so a later load builds everything anew.
void TimelineSkin::release()
{
    for (auto& surface : images_)
        surface.reset();
    for (auto& glyph : cueGlyphs_)
        glyph.reset();
    veil_.reset();
    rulerLabel_.reset();
    loaded_ = false;
}

// An empty slot, before load or after release, counts as 0 wide, the same as an unreadable image,
// so layout code needs no separate case for it.
int TimelineSkin::width(Image image) const
{
    const KestroPixmap* surface = images_[static_cast<size_t>(image)].get();
    return surface != nullptr ? surface->width() : 0;
}

// Gives 0 for an empty slot, as width does.
int TimelineSkin::height(Image image) const
{
    const KestroPixmap* surface = images_[static_cast<size_t>(image)].get();
    return surface != nullptr ? surface->height() : 0;
}

// Null for an index outside 0 to 10, and also for a valid one while the glyphs are not loaded, so
// the caller has to test the result.
const KestroPixmap* TimelineSkin::cueGlyph(int index) const
{
    if (index < 0 || index >= kCueGlyphCount)
        return nullptr;
    return cueGlyphs_[static_cast<size_t>(index)].get();
}

} // namespace sw::application
