// The timeline view's painters of everything that is not a waveform or a lane: the skin, the clip frames, buttons,
// toolbars and captions, the grid markers of a clip in grid-edit mode, the cue markers, the loop band, the play
// marker, the pointer line, the drop indicators, the edge shades, the beat grid, the ruler and the tempo overlay.
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelinePaintMath.h"

#include "common/TextHelpers.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace sw::application
{

namespace
{
// The skin's "Arial": its metric-compatible free face.
const QString kSkinFace = QStringLiteral("Liberation Sans");
// A character's place in this string is its slot in overlayGlyphs_: buildOverlayGlyphs fills the
// slots in this order and drawGlyphText finds them with indexOf. With 13 characters here, the
// array needs at least 13 slots.
const QString kOverlayCharacters = QStringLiteral("0123456789.,+-");

// Nine-slice centres of the loop band and the tempo box.
const QRect kLoopCentre(QPoint(5, 5), QPoint(250, 250));
// A QRect made from two points includes both corners, so this centre covers columns and rows 2 to
// 17, which is 16 by 16 pixels, and the loop band's centre above is 246 by 246.
const QRect kTempoBoxCentre(QPoint(2, 2), QPoint(17, 17));

// The grid toolbar's buttons: down image, up image and the view flag that shows the down image.
struct ToolbarButton
{
    TimelineSkin::Image down;
    TimelineSkin::Image up;
    int flag;
};
// The order matters: toolbarButtonAt returns an index into this table, and hitTestGridButtons uses
// the same index in paint::kGridButtonCodes. Move or add an entry in both places together.
const ToolbarButton kGridButtons[5] = {
    {TimelineSkin::MeasureDown, TimelineSkin::MeasureUp, kFlagMeasureMode},
    {TimelineSkin::ClearMarkerDown, TimelineSkin::ClearMarkerUp, kFlagClearMarkerMode},
    {TimelineSkin::ClearGridDown, TimelineSkin::ClearGridUp, kFlagClearGridPressed},
    {TimelineSkin::DetectDown, TimelineSkin::DetectUp, kFlagDetectPressed},
    {TimelineSkin::ExitGridEditDown, TimelineSkin::ExitGridEditUp, kFlagExitGridEditPressed},
};
// The order matters here too, because hitTestLaneButtons reports 14 plus the index: 14, 15 and 16
// for these three entries.
const ToolbarButton kEffectsButtons[3] = {
    {TimelineSkin::ManageDown, TimelineSkin::ManageUp, kFlagAddEffectsPressed},
    {TimelineSkin::ViewDown, TimelineSkin::ViewUp, kFlagParameterMenuPressed},
    {TimelineSkin::ExitFxEditDown, TimelineSkin::ExitFxEditUp, kFlagCloseLanesPressed},
};

// A null surface gives an empty rectangle of width 0, so the result can be measured without a null
// check.
QRect wholeOf(const KestroPixmap* surface)
{
    return surface != nullptr ? QRect(0, 0, surface->width(), surface->height()) : QRect();
}

bool isMainClip(const engine::timeline::TimelineItem& item)
{
    return item.repeatSource() == nullptr;
}

// Whether the clip's left (or right) repeat button shows: it is the outermost repeat on that side of its source, or a
// main clip without repeats on that side.
bool showsRepeatButton(const engine::timeline::TimelineItem& item, bool left)
{
    // The repeat lists run outwards from the source, so the last entry is the outermost one. With
    // three right repeats the third shows the right button; the first two do not, and neither does
    // the source, since its list is not empty.
    if (const engine::timeline::TimelineItem* source = item.repeatSource()) {
        const auto& side = left ? source->leftRepeats() : source->rightRepeats();
        return !side.empty() && side.back() == &item;
    }
    return (left ? item.leftRepeats() : item.rightRepeats()).empty();
}

// The two tables differ in length, so they are copied into a vector that layToolbar can walk in
// the same way for either toolbar.
std::vector<ToolbarButton> toolbarButtons(bool grid)
{
    return grid ? std::vector<ToolbarButton>(std::begin(kGridButtons), std::end(kGridButtons))
                : std::vector<ToolbarButton>(std::begin(kEffectsButtons), std::end(kEffectsButtons));
}

// The toolbar's button rectangles with the images they show.
std::vector<QRect> layToolbar(const TimelineSkin& skin, const engine::timeline::TimelineItem& item, const QRect& clip,
                              int itemWidth, bool grid, std::vector<TimelineSkin::Image>* shown)
{
    // Painting and hit testing both take their rectangles from here, so a click lands on the
    // button that was drawn. Hit testing passes null for shown because it needs no images.
    std::vector<QSize> sizes;
    int downWidths = 0;
    for (const ToolbarButton& button : toolbarButtons(grid)) {
        const TimelineSkin::Image image = item.viewFlag(button.flag) != 0 ? button.down : button.up;
        sizes.emplace_back(skin.width(image), skin.height(image));
        // The sum uses the down images whatever state the buttons are in, so the total handed to
        // toolbarLayout stays the same when a button is pressed, even if its two images differ in
        // width.
        downWidths += skin.width(button.down);
        if (shown != nullptr)
            shown->push_back(image);
    }
    return paint::toolbarLayout(clip, itemWidth, skin.width(TimelineSkin::LoopLeftButton), sizes,
                                downWidths + (grid ? 12 : 6));
}
} // namespace

// ---- skin ----------------------------------------------------------------------------------------------------------

void Timeline::loadSkin()
{
    // A loaded skin is left alone, which lets callers such as toolbarButtonAt call this on each
    // use without loading the images again.
    if (skin_->isLoaded())
        return;
    skin_->load(deckColor_);
}

void Timeline::loadClipSkins()
{
    // Before the first load there is nothing to tint again: loadSkin passes the current deckColor_
    // itself when it runs.
    if (skin_->isLoaded())
        skin_->loadTinted(deckColor_);
}

void Timeline::releaseSkin()
{
    skin_->release();
    // The kept texts and overlay glyphs are surfaces made from this painter's own drawing, not
    // skin images, so skin_->release() does not cover them and they are dropped here one by one.
    rulerTexts_.clear();
    tempoTexts_.clear();
    for (auto& glyph : overlayGlyphs_)
        glyph.reset();
    // The value -1 differs from the height of a laid-out item, so the next drawCaption sees a
    // mismatch and builds the glyphs again.
    overlayGlyphHeight_ = -1.0;
}

void Timeline::setDropTargets(bool insideClip, engine::timeline::TimelineItem* overlapClip)
{
    // Both values are set before the repaint is asked for, so the next frame sees the pair
    // together. drawClips and drawCueMarkers use them to hide preview clips while a drop target is
    // shown.
    dropInsideClip_ = insideClip;
    dropOverlapClip_.store(overlapClip);
    changedAndRepaint();
}

// ---- helpers -------------------------------------------------------------------------------------------------------

QRect Timeline::itemRect() const
{
    return QRect(0, 0, static_cast<int>(width()), static_cast<int>(height()));
}

int Timeline::rowTop(const TimelineViewport& view, int row) const
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values; the division below needs a positive row count.
    if (!(view.rowsVisible() > 0.0))
        return 0;
    // The row height is cut to whole pixels, and the callers compute theirs by the same formula.
    // If one of them rounded differently, the row tops and the clip heights would drift apart
    // further down the view.
    const int rowHeight = static_cast<int>(height() / view.rowsVisible());
    // With a row height of 100 and firstRow() at 1, row 2 starts at 200 - 100 = 100. When rows are
    // collapsed the row number is ignored, so all rows share the top of row 0.
    return (view.collapsedRows() ? 0 : row * rowHeight) - static_cast<int>(view.firstRow() * rowHeight);
}

void Timeline::drawClipped(const KestroPixmap* surface, const QRect& target, const QRect& clip)
{
    if (surface == nullptr || surface->width() <= 0)
        return;
    // clipRects changes both rectangles, so it works on copies: source loses the part of the image
    // that falls outside clip, and cut becomes the part of the target that is left to paint.
    QRect source = wholeOf(surface);
    QRect cut = target;
    clipRects(source, cut, clip);
    if (cut.width() <= 0 || cut.height() <= 0 || !clip.intersects(cut))
        return;
    drawPixmap(surface, source, cut);
}

void Timeline::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    KestroAcceleratedItem::geometryChange(newGeometry, oldGeometry);
    // An empty size stops here, after the base class has been told. The controller keeps its last
    // usable width and height, and no repaint is requested for an item without area.
    if (newGeometry.width() <= 0.0 || newGeometry.height() <= 0.0)
        return;
    controller_->setWidth(newGeometry.width());
    controller_->setHeight(newGeometry.height());
    if (!viewport_.editMode())
        viewport_.setPlayPosition(viewport_.playPosition(), true);
    changedAndRepaint();
}

// ---- loop band, grid and ruler -------------------------------------------------------------------------------------

void Timeline::drawLoopBand(const FrameContext& frame)
{
    const KestroPixmap* band = skin_->image(TimelineSkin::LoopBand);
    if (!frame.view.looping() || band == nullptr || band->width() < 1 || !(frame.zoom > 0.0))
        return;
    // zoom is the timeline length of one pixel. With start 10000, zoom 100 and a loop from 12000
    // to 15000, the band covers columns 20 to 49: the right corner is inclusive, hence the -1,
    // which gives 30 pixels for 3000 units.
    const QRect target(
        QPoint(static_cast<int>((static_cast<double>(frame.view.loopStart()) - frame.start) / frame.zoom), 0),
        QPoint(static_cast<int>((static_cast<double>(frame.view.loopEnd()) - frame.start) / frame.zoom) - 1,
               static_cast<int>(height()) - 1));
    drawBorderPixmap(band, kLoopCentre, target, itemRect());
}

void Timeline::drawGridAndRuler(const FrameContext& frame)
{
    engine::timeline::TimelineContainer* deck = container();
    // Without a container the grid is still drawn, at 120 BPM.
    const double bpm = deck != nullptr ? deck->gridBaseBpm() : 120.0;
    const KestroPixmap* beat = skin_->image(TimelineSkin::BeatLine);
    const KestroPixmap* bar = skin_->image(TimelineSkin::BarLine);
    const KestroPixmap* arrow = skin_->image(TimelineSkin::BarArrow);
    const int h = static_cast<int>(height());
    // The beat line's size serves for the bar lines as well, so the two images have to be equally
    // large for a bar line to show whole.
    const QRect source = wholeOf(beat);
    const int w = source.width();
    for (const paint::GridLine& line : paint::beatGridLines(bpm, frame.start, frame.view.length(), frame.zoom)) {
        const QRect target(QPoint(line.x, 0), QPoint(line.x + w - 1, h - 1));
        drawPixmap(line.bar ? bar : beat, source, target);
        if (line.arrow && arrow != nullptr && arrow->width() > 0) {
            // The arrow is centred on the line's column and stands on the item's bottom edge.
            const int a = arrow->width();
            drawPixmap(arrow, wholeOf(arrow),
                       QRect(line.x - a / 2, static_cast<int>(height() - arrow->height()), a, arrow->height()));
        }
    }
    // The ruler comes after the lines so that its labels lie on top of them.
    drawRuler(frame);
}

void Timeline::drawRuler(const FrameContext& frame)
{
    // This surface is not painted itself. It supplies the size of a label, and the texts are drawn
    // on surfaces of that size kept in rulerTexts_.
    KestroPixmap* label = skin_->rulerLabel();
    if (label == nullptr || label->width() <= 0)
        return;
    const QFont font(kSkinFace, 8);
    const QRect whole = wholeOf(label);
    for (const paint::RulerLabel& text :
         paint::rulerLabels(frame.start, frame.view.length(), frame.zoom, static_cast<int>(width()))) {
        const KestroPixmap* shown = keptText(rulerTexts_, text.text, whole.size(), font, QColor(Qt::darkGray));
        drawClipped(shown, QRect(text.left, 0, whole.width(), whole.height()), itemRect());
    }
}

// Font and colour are not compared when a kept surface is looked up, so each list must be used
// with one font and one colour. The ruler and the tempo boxes therefore have separate lists. The
// returned surface stays owned by the list.
const KestroPixmap* Timeline::keptText(std::vector<KeptText>& kept, const QString& text, const QSize& size,
                                       const QFont& font, const QColor& colour)
{
    for (KeptText& entry : kept) {
        // An entry already handed out in this frame is passed over, so two markers that both read
        // "128.00" get a surface each. In the next frame both surfaces are found again.
        if (!entry.used && entry.text == text && entry.surface->width() == size.width() &&
            entry.surface->height() == size.height()) {
            entry.used = true;
            return entry.surface.get();
        }
    }
    KeptText entry{text, createPixmap(size.width(), size.height()), true};
    entry.surface->drawText(QRectF(QPointF(0, 0), QSizeF(size)), font, colour, common::qStringToString(text));
    // The list may move its entries as it grows, but the surfaces are held by pointer and stay
    // where they are. Pointers returned earlier in the frame therefore remain valid until
    // dropUnusedTexts or releaseSkin removes their entries.
    kept.push_back(std::move(entry));
    return kept.back().surface.get();
}

// Has to run before a frame asks for texts. If the marks stayed set, keptText would find no free
// entry, and each frame would add new surfaces that dropUnusedTexts would then keep.
void Timeline::startKeptTexts()
{
    for (std::vector<KeptText>* kept : {&rulerTexts_, &tempoTexts_})
        for (KeptText& entry : *kept)
            entry.used = false;
}

// Has to run after the frame's texts have been drawn. Whatever keptText did not hand out since
// startKeptTexts goes, so the lists hold no more than the last frame needed and do not grow while
// scrolling.
void Timeline::dropUnusedTexts()
{
    for (std::vector<KeptText>* kept : {&rulerTexts_, &tempoTexts_})
        kept->erase(std::remove_if(kept->begin(), kept->end(), [](const KeptText& entry) { return !entry.used; }),
                    kept->end());
}

// ---- clips ---------------------------------------------------------------------------------------------------------

void Timeline::drawClips(const FrameContext& frame)
{
    if (!(frame.zoom > 0.0) || !(frame.view.rowsVisible() > 0.0))
        return;
    const bool editView = frame.view.editMode();
    const int itemWidth = static_cast<int>(width());
    const int rowHeight = static_cast<int>(height() / frame.view.rowsVisible());
    // Read once, so that the preview test and the replace image below agree for the whole loop
    // even if setDropTargets stores another clip meanwhile.
    engine::timeline::TimelineItem* overlap = dropOverlapClip_.load();
    const ClipViewList::List& views = beginClipViewAccess(false);
    // The list is in use until endClipViewAccess after the loop. Leave a clip with continue rather
    // than return, or the access would stay open.
    for (ClipView* view : views) {
        engine::timeline::TimelineItem* item = view->item();
        // The preview clip is hidden while a drop would replace a clip or the whole content,
        // because the replace image shows the outcome instead.
        if (item == nullptr || (item->isPreview() && (dropInsideClip_ || overlap != nullptr)))
            continue;
        if (!paint::isClipVisible(view->timelineStart(), view->timelineLength(), frame.zoom, frame.firstColumn,
                                  itemWidth))
            continue;
        const QRect clip =
            paint::frameRect(paint::clipRect(view->timelineStart(), view->timelineLength(), frame.zoom,
                                             frame.firstColumn, rowTop(frame.view, view->row()), rowHeight),
                             view->row());
        const bool repeat = !isMainClip(*item);
        const paint::ClipParts parts = paint::clipParts(
            editView, clip.width(), repeat, showsRepeatButton(*item, true), showsRepeatButton(*item, false),
            item->viewFlag(kFlagGridEdit) != 0, item->viewFlag(kFlagLanesShown) != 0);
        if (parts.frame) {
            // Alignment to the grid is asked for in the edit view alone; in the play view the
            // frame is chosen as if the clip were not aligned.
            const paint::ClipFrame border = paint::chooseClipFrame(
                editView, repeat, view->selected != 0, view->hovered != 0, editView && item->isAlignedToGrid());
            drawBorderPixmap(skin_->image(border.image), border.centre, clip, itemRect());
        }
        drawClipButtons(parts, clip);
        // At most one of the three is drawn, and the grid toolbar comes first: a clip in grid-edit
        // mode shows neither its effects toolbar nor its caption.
        if (parts.gridToolbar) {
            drawClipToolbar(*item, clip, true);
            // The grid markers get the clip without its caption strip, so their spans and handles
            // do not run over the toolbar.
            QRect below = clip;
            below.setTop(clip.top() + paint::kCaptionStrip);
            drawGridSegments(*view, below, frame);
        } else if (parts.effectsToolbar) {
            drawClipToolbar(*item, clip, false);
        } else if (parts.caption) {
            drawClipCaption(*view, *item, clip);
        }
        if (item == overlap) {
            const KestroPixmap* replace = skin_->image(TimelineSkin::ReplaceClip);
            // The image is centred in the visible part of the clip, not in the whole clip. With an
            // item 800 wide, a clip from -100 to 299 gives a box from 0 to 299, so the image stays
            // in sight when the clip is scrolled partly out.
            const QRect box(QPoint(std::max(clip.left(), 0), clip.top()),
                            QPoint(std::min(clip.right(), itemWidth - 1), clip.bottom()));
            const QRect fitted = paint::fitCentred(QSize(replace->width(), replace->height()), box);
            if (fitted.width() > 0 && fitted.height() > 0)
                drawPixmap(replace, wholeOf(replace), fitted);
        }
    }
    endClipViewAccess(false, false, false);
}

void Timeline::drawClipButtons(const paint::ClipParts& parts, const QRect& clip)
{
    const QRect whole = itemRect();
    if (parts.leftRepeatButton) {
        const KestroPixmap* button = skin_->image(TimelineSkin::LoopLeftButton);
        drawClipped(button, QRect(clip.left() + 1, clip.top() + 5, button->width(), button->height()), whole);
    }
    if (parts.rightRepeatButton) {
        const KestroPixmap* button = skin_->image(TimelineSkin::LoopRightButton);
        // QRect::right() is the last column inside the rectangle, hence the +1: with clip.right()
        // at 299 and a button 20 wide, the button covers columns 280 to 299.
        drawClipped(button,
                    QRect(clip.right() - button->width() + 1, clip.top() + 5, button->width(), button->height()),
                    whole);
    }
    if (!parts.stretchButtons)
        return;
    const KestroPixmap* left = skin_->image(TimelineSkin::StretchLeftButton);
    const KestroPixmap* right = skin_->image(TimelineSkin::StretchRightButton);
    // The stretch buttons stand on the clip's last row, by the same inclusive arithmetic as the
    // right repeat button, so they keep to the bottom corners at any row height.
    drawClipped(left, QRect(clip.left() + 1, clip.bottom() - left->height() + 1, left->width(), left->height()), whole);
    drawClipped(
        right,
        QRect(clip.right() - right->width() + 1, clip.bottom() - right->height() + 1, right->width(), right->height()),
        whole);
}

void Timeline::drawClipToolbar(engine::timeline::TimelineItem& item, const QRect& clip, bool gridToolbar)
{
    std::vector<TimelineSkin::Image> shown;
    const std::vector<QRect> rects = layToolbar(*skin_, item, clip, static_cast<int>(width()), gridToolbar, &shown);
    // The buttons are cut at the clip's edges, not just at the item's, so a toolbar too wide for a
    // short clip does not spill over its neighbours. toolbarButtonAt cuts its hit areas in the
    // same way.
    for (size_t i = 0; i < rects.size(); ++i)
        drawClipped(skin_->image(shown[i]), rects[i], clip);
}

void Timeline::drawClipCaption(ClipView& view, engine::timeline::TimelineItem& item, const QRect& clip)
{
    if (clipFontMetrics_ == nullptr)
        return;
    const double bpm = item.bpm();
    const double ratio = paint::captionRatio(item.effectiveRatio());
    const QString title = captionTitle(common::stringToQString(item.path()));
    // The caption surface is kept on the clip view between frames and is thrown away when the
    // tempo, the ratio or the title no longer matches what it was drawn from. The values stored
    // below must therefore be updated with each redraw.
    if (view.captionSurface != nullptr &&
        (paint::isCaptionStale(view.captionBpm, view.captionRatio, bpm, ratio) || view.captionTitle != title))
        view.captionSurface.reset();
    if (view.captionSurface == nullptr) {
        const QString text = paint::captionText(title, bpm, ratio);
        const int w = clipFontMetrics_->horizontalAdvance(text);
        const int h = clipFontMetrics_->height();
        view.captionSurface = createPixmap(w, h);
        view.captionSurface->drawText(QRectF(0, 0, w, h), clipFont_, QColor(255, 255, 255, 255),
                                      common::qStringToString(text));
        view.captionBpm = bpm;
        view.captionRatio = ratio;
        view.captionTitle = title;
    }
    const KestroPixmap* caption = view.captionSurface.get();
    if (caption->width() <= 0)
        return;
    // a and b bound the visible room between the two repeat buttons. For a clip from 100 to 399
    // with buttons 20 wide in an item 800 wide, a is 121 and b is 379, which leaves 259 columns.
    // The room is kept free whether or not the buttons show.
    const int a = std::max(clip.left() + skin_->width(TimelineSkin::LoopLeftButton) + 1, 0);
    const int b = std::min(clip.right() - skin_->width(TimelineSkin::LoopRightButton), static_cast<int>(width()) - 1);
    if (b < a)
        return;
    const int left = paint::centredLeft(a, b, caption->width());
    // A caption wider than the room is cut, not scaled: the source starts at column 0, so its
    // beginning stays readable and its end is lost.
    const int w = std::min(caption->width(), b - a + 1);
    drawPixmap(caption, QRect(0, 0, w, caption->height()), QRect(left, clip.top() + 1, w, caption->height()));
}

// Returns the button's index in its table, or -1 when the point hits none or the clip is out of
// view. It does not check whether the toolbar is shown; the two callers do that through the view
// flags.
int Timeline::toolbarButtonAt(ClipView& view, int x, int y, bool gridToolbar)
{
    engine::timeline::TimelineItem* item = view.item();
    // The zoom, start and rows are all read from this one copy, so they belong to the same view
    // state.
    const TimelineViewport live = viewport_;
    const double zoom = live.zoom();
    const int itemWidth = static_cast<int>(width());
    if (item == nullptr || !(zoom > 0.0) || !(live.rowsVisible() > 0.0))
        return -1;
    const auto firstColumn = static_cast<int64_t>(live.start() / zoom);
    if (!paint::isClipVisible(view.timelineStart(), view.timelineLength(), zoom, firstColumn, itemWidth))
        return -1;
    // The layout is built from image widths, so the skin has to be loaded before layToolbar is
    // called, even if nothing has been painted yet.
    loadSkin();
    const int rowHeight = static_cast<int>(height() / live.rowsVisible());
    // These are the same steps as in drawClips, from clipRect to frameRect. A change to the
    // geometry there has to be made here as well, or clicks will miss the painted buttons.
    const QRect clip = paint::frameRect(paint::clipRect(view.timelineStart(), view.timelineLength(), zoom,
                                                        firstColumn, rowTop(live, view.row()), rowHeight),
                                        view.row());
    const std::vector<QRect> rects = layToolbar(*skin_, *item, clip, itemWidth, gridToolbar, nullptr);
    for (size_t i = 0; i < rects.size(); ++i) {
        // The part of a button that lies outside the clip is not painted, so it does not react
        // either.
        if (rects[i].intersected(clip).contains(x, y))
            return static_cast<int>(i);
    }
    return -1;
}

// Returns 0 for no hit, otherwise 14 to 16. A clip in grid-edit mode gives 0 even if its lanes are
// shown, because drawClips then paints the grid toolbar in that place.
int Timeline::hitTestLaneButtons(ClipView* view, int x, int y)
{
    engine::timeline::TimelineItem* item = view != nullptr ? view->item() : nullptr;
    if (item == nullptr || item->viewFlag(kFlagLanesShown) == 0 || item->viewFlag(kFlagGridEdit) != 0)
        return 0;
    const int index = toolbarButtonAt(*view, x, y, false);
    return index >= 0 ? 14 + index : 0;
}

// On a miss the function returns false and leaves *button untouched. button may be null when the
// caller just wants to know whether there was a hit; x and y are required and are read, not
// changed.
bool Timeline::hitTestGridButtons(ClipView* view, int* x, int* y, int* button)
{
    if (view == nullptr || x == nullptr || y == nullptr)
        return false;
    engine::timeline::TimelineItem* item = view->item();
    if (item == nullptr || item->viewFlag(kFlagGridEdit) == 0)
        return false;
    const int index = toolbarButtonAt(*view, *x, *y, true);
    if (index < 0)
        return false;
    if (button != nullptr)
        *button = paint::kGridButtonCodes[index];
    return true;
}

void Timeline::drawGridSegments(ClipView& view, const QRect& clip, const FrameContext& frame)
{
    engine::timeline::TimelineItem* item = view.item();
    if (item == nullptr || !(frame.zoom > 0.0))
        return;
    const double zoom = frame.zoom;
    // Marker positions are divided by this ratio to get timeline lengths; 1 stands in when the
    // view has no positive ratio, which keeps the divisions below valid.
    const double q = view.stretchRatio() > 0.0 ? view.stretchRatio() : 1.0;
    const auto clipPosition = static_cast<double>(view.position());
    // o is the column of the clip's position, and k is how many columns are cut off before its
    // visible start. With position 10000, timelineStart 14000, zoom 100 and firstColumn 50, o is
    // 50 and k is 40. A marker at s = 60 is then at o + s = 110, and from clip.left() = 90 also at
    // 90 + 60 - 40 = 110.
    const int o = static_cast<int>(static_cast<int64_t>(clipPosition / zoom) - frame.firstColumn);
    const auto k = static_cast<int>((static_cast<double>(view.timelineStart()) - clipPosition) / zoom);
    const int clipHeight = clip.bottom() - clip.top();
    const GridMarkerRef editTarget = bpmEditTarget();

    const KestroPixmap* measure = skin_->image(TimelineSkin::MeasureBackground);
    const KestroPixmap* halve = skin_->image(TimelineSkin::HalveButton);
    const KestroPixmap* twice = skin_->image(TimelineSkin::DoubleButton);
    const KestroPixmap* box = skin_->image(TimelineSkin::TempoBoxBackground);
    const int g = box->height();

    // The reader must stay alive for the whole loop, since markers refers to the list it gives
    // access to.
    DoubleBufferedVector<engine::timeline::BeatGridAnchor>::Reader reader(item->beatGridAnchors());
    const auto& markers = reader.list();
    for (size_t index = 0; index < markers.size(); ++index) {
        const engine::timeline::BeatGridAnchor& marker = markers[index];
        // A marker at 6000 with ratio 2 and zoom 100 lies 30 columns after the clip's position.
        // The span's width w comes from shift by the same two divisions.
        const int s = static_cast<int>(static_cast<double>(marker.position) / q / zoom);
        const int w = static_cast<int>(marker.shift / q / zoom);
        // 1. The span.
        drawClipped(measure, QRect(QPoint(o + s, clip.top()), QPoint(o + s + w - 1, clip.bottom())), clip);
        // 2. The two handles, their grip kept at its size in the middle of the row.
        const int b = clip.left() + s - k;
        // b is the first column of the span and c, which is b + w, the column just after it. The
        // handles are placed around these edges, with offsets that depend on whether the active or
        // the inactive image is used.
        const int c = clip.left() + w + s - k;
        const struct
        {
            const KestroPixmap* image;
            int left;
        } handles[2] = {
            {skin_->image(marker.flagA != 0 ? TimelineSkin::HandleLeftActive : TimelineSkin::HandleLeftInactive),
             marker.flagA != 0 ? b - 8 : b - 1},
            {skin_->image(marker.flagB != 0 ? TimelineSkin::HandleRightActive : TimelineSkin::HandleRightInactive),
             marker.flagB != 0 ? c - 1 : c - 8},
        };
        for (const auto& handle : handles) {
            if (handle.image->width() <= 0)
                continue;
            QRect source = wholeOf(handle.image);
            QRect target(QPoint(handle.left, clip.top()),
                         QPoint(handle.left + handle.image->width() - 1, clip.bottom()));
            clipRects(source, target, clip);
            if (target.width() <= 0 || target.height() <= 0)
                continue;
            // p is the height left above a grip of 26 rows. For a target 126 rows high p is 50:
            // source rows 0 to 34 are stretched to 50 rows, rows 35 to 60 keep their 26, and rows
            // 61 to 96 fill the last 50. At a height of 27 or less p is not positive, and the
            // height test in the loop skips the top piece.
            const int p = (target.bottom() - target.top() + 1) / 2 - 13;
            const int top = source.top();
            const QRect pieces[3][2] = {
                {QRect(QPoint(source.left(), top), QPoint(source.right(), top + 34)),
                 QRect(QPoint(target.left(), target.top()), QPoint(target.right(), target.top() + p - 1))},
                {QRect(QPoint(source.left(), top + 35), QPoint(source.right(), top + 60)),
                 QRect(QPoint(target.left(), target.top() + p), QPoint(target.right(), target.top() + p + 25))},
                {QRect(QPoint(source.left(), top + 61), QPoint(source.right(), top + 96)),
                 QRect(QPoint(target.left(), target.top() + p + 26), QPoint(target.right(), target.bottom()))},
            };
            for (const auto& piece : pieces) {
                if (piece[1].height() > 0)
                    drawPixmap(handle.image, piece[0], piece[1]);
            }
        }
        // 3. The halve and double buttons under the middle line.
        const int x = static_cast<int>(w / 2 + s - frame.firstColumn + clipPosition / zoom);
        // This is the middle row of the area: for a clip from 20 to 119 it is 20 + 50 = 70. The
        // two buttons hang below it and the tempo box stands above it.
        const int y = clip.top() + (clipHeight + 1) / 2;
        drawPixmap(halve, wholeOf(halve),
                   QRect(QPoint(x - halve->width() - 6, y + 15), QPoint(x - 7, y + 15 + halve->height() - 1)));
        drawPixmap(twice, wholeOf(twice),
                   QRect(QPoint(x + 6, y + 15), QPoint(x + twice->width() + 5, y + 15 + twice->height() - 1)));
        // 4. The tempo box above it.
        drawBorderPixmap(box, kTempoBoxCentre, QRect(QPoint(x - 25, y - g - 15), QPoint(x + 24, y - 16)), clip);
        // The marker being edited shows the text box in place of its painted number. The box is
        // placed again at each paint, so it follows the marker when the view scrolls or zooms, and
        // the continue keeps the old number from showing behind it.
        if (editTarget.item == item && editTarget.index == static_cast<int>(index)) {
            if (bpmTextBox_ != nullptr) {
                bpmTextBox_->setProperty("x", x - 23);
                bpmTextBox_->setProperty("y", y - g - 13);
                bpmTextBox_->setProperty("width", 50);
                bpmTextBox_->setProperty("height", 17);
            }
            continue;
        }
        // The surface has the same size and place as the text box above, so the number does not
        // jump when editing begins or ends.
        const KestroPixmap* tempo = keptText(tempoTexts_, QString::number(paint::markerTempo(marker), 'f', 2),
                                             QSize(50, 17), painterFont_, QColor(255, 255, 255, 255));
        drawPixmap(tempo, QRect(0, 0, 50, 17), QRect(x - 23, y - g - 13, 50, 17));
    }
}

// ---- cue markers ---------------------------------------------------------------------------------------------------

void Timeline::drawMarker(TimelineSkin::Image image, int glyph, int x, int top, int bottom, const QRect& clip)
{
    const KestroPixmap* marker = skin_->image(image);
    if (marker == nullptr || marker->width() <= 0)
        return;
    const paint::CueMarkerPieces pieces = paint::cueMarkerPieces(x, top, bottom);
    // clipRects cuts these rectangles in place, so they are local copies and the shared constants
    // stay whole.
    QRect source = paint::kCueHeadSource;
    QRect target = pieces.head;
    clipRects(source, target, clip);
    if (target.width() > 0 && target.height() > 0)
        drawPixmap(marker, source, target);
    if (const KestroPixmap* label = skin_->cueGlyph(glyph); label != nullptr && label->width() > 0)
        drawPixmap(label, wholeOf(label), QRect(pieces.label, QSize(label->width(), label->height())));
    // The head's clipping has changed source and target, so both are set afresh for the stem.
    source = paint::kCueStemSource;
    target = pieces.stem;
    clipRects(source, target, clip);
    if (target.width() > 0 && target.height() > 0)
        drawPixmap(marker, source, target);
}

void Timeline::drawCueMarkers(const FrameContext& frame)
{
    if (!(frame.zoom > 0.0))
        return;
    const double zoom = frame.zoom;
    const int h = static_cast<int>(height());
    const QRect whole = itemRect();
    if (engine::timeline::TimelineContainer* deck = container()) {
        auto column = [&](int64_t position) {
            // The position is turned into a whole column first and the first column is subtracted
            // afterwards: 12345 at zoom 100 with firstColumn 50 gives 123 - 50 = 73. The rounding
            // thus does not depend on the scroll position, and a marker does not shake while the
            // view moves.
            return static_cast<int>(static_cast<int64_t>(static_cast<double>(position) / zoom) - frame.firstColumn);
        };
        if (deck->hasCue(1))
            drawMarker(TimelineSkin::TimelineCueMarker, TimelineSkin::kCueGlyphC, column(deck->cuePosition(1)), 0,
                       h - 1, whole);
        // The hotcue's index is also the number of its glyph, so the two must stay in the same
        // order.
        for (int i = 0; i < 10; ++i) {
            if (deck->hasHotcue(1, i))
                drawMarker(TimelineSkin::TimelineCueMarker, i, column(deck->hotcuePosition(1, i)), 0, h - 1, whole);
        }
    }
    if (!(frame.view.rowsVisible() > 0.0))
        return;
    const bool editView = frame.view.editMode();
    const int itemWidth = static_cast<int>(width());
    const int rowHeight = static_cast<int>(height() / frame.view.rowsVisible());
    const bool dropping = dropInsideClip_ || dropOverlapClip_.load() != nullptr;
    const ClipViewList::List& views = beginClipViewAccess(false);
    for (ClipView* view : views) {
        engine::timeline::TimelineItem* item = view->item();
        // The same test as in drawClips, so a hidden preview clip does not leave its cue markers
        // behind.
        if (item == nullptr || (item->isPreview() && dropping))
            continue;
        if (!paint::isClipVisible(view->timelineStart(), view->timelineLength(), zoom, frame.firstColumn, itemWidth))
            continue;
        const int top = rowTop(frame.view, view->row());
        const QRect clip =
            paint::clipRect(view->timelineStart(), view->timelineLength(), zoom, frame.firstColumn, top, rowHeight);
        // The length cut off before the clip's visible start. With timelineStart 14000 and
        // position 10000 it is 4000, so at zoom 100 a cue at 9000 lies 50 columns right of
        // clip.left(). A cue at 1000 comes out at -30, and drawMarker cuts off what lies outside
        // the clip.
        const double cutIn = static_cast<double>(view->timelineStart() - view->position());
        auto column = [&](int64_t position) {
            return clip.left() + static_cast<int>((static_cast<double>(position) - cutIn) / zoom);
        };
        // In the edit view the markers begin below the caption strip, which leaves the caption or
        // toolbar uncovered.
        const int markerTop = top + (editView ? paint::kCaptionStrip : 0);
        if (item->hasCue(false))
            drawMarker(TimelineSkin::ClipCueMarker, TimelineSkin::kCueGlyphC, column(item->cuePosition(false)),
                       markerTop, clip.bottom(), clip);
        for (int i = 0; i < 10; ++i) {
            if (item->hasHotcue(i, false))
                drawMarker(TimelineSkin::ClipCueMarker, i, column(item->hotcuePosition(i, false)), markerTop,
                           clip.bottom(), clip);
        }
    }
    endClipViewAccess(false, false, false);
}

// ---- play marker, tempo overlay, pointer line, drop and shades ---------------------------------------------------

void Timeline::drawPlayMarker(const FrameContext& frame)
{
    const KestroPixmap* marker = skin_->image(TimelineSkin::PositionMarker);
    if (marker == nullptr || marker->width() <= 0 || !(frame.zoom > 0.0))
        return;
    int px = 0;
    // playMarkerColumn writes the column to px and returns false when there is no marker to draw
    // in this view.
    if (!paint::playMarkerColumn(frame.view.editMode(), static_cast<double>(frame.view.playPosition()), frame.start,
                                 frame.end, frame.zoom, frame.view.anchor(), px))
        return;
    const int mw = marker->width();
    const int mh = marker->height();
    // The centre spans the full width, so just the rows between the top and bottom three are
    // stretched to the item's height. The target is as wide as the image and ends four columns
    // right of px: an image 9 wide covers px - 4 to px + 4.
    drawBorderPixmap(marker, QRect(QPoint(0, 3), QPoint(mw - 1, mh - 4)),
                     QRect(QPoint(px - mw + 5, 0), QPoint(px + 4, static_cast<int>(height()) - 1)), itemRect());
}

void Timeline::buildOverlayGlyphs()
{
    // The old glyphs go first, so that a height too small for any text leaves none of the previous
    // size to be drawn.
    for (auto& glyph : overlayGlyphs_)
        glyph.reset();
    // Stored before the early return, so that a height without a usable point size is not tried
    // again in each frame.
    overlayGlyphHeight_ = height();
    const int pointSize = paint::overlayPointSize(height());
    if (pointSize <= 0)
        return;
    const QFont font(kSkinFace, pointSize);
    const QFontMetrics metrics(font);
    for (int i = 0; i < kOverlayCharacters.size(); ++i) {
        const QString character(kOverlayCharacters.at(i));
        // Each surface is as wide as its own character, so drawGlyphText can set the glyphs side
        // by side by surface width alone.
        const int w = metrics.horizontalAdvance(character);
        const int h = metrics.height();
        overlayGlyphs_[static_cast<size_t>(i)] = createPixmap(w, h);
        overlayGlyphs_[static_cast<size_t>(i)]->drawText(QRectF(0, 0, w, h), font, QColor(255, 255, 255, 150),
                                                         common::qStringToString(character));
    }
}

void Timeline::drawGlyphText(const QString& text, int rightX, int topY)
{
    // The text is laid out from its last character to its first, which aligns it to rightX without
    // measuring it. With glyphs 10 wide and rightX 750, "128" puts the 8 at 740, the 2 at 730 and
    // the 1 at 720. A character without a glyph is left out and takes no space.
    int x = rightX;
    for (auto it = text.crbegin(); it != text.crend(); ++it) {
        const qsizetype index = kOverlayCharacters.indexOf(*it);
        if (index < 0)
            continue;
        const KestroPixmap* glyph = overlayGlyphs_[static_cast<size_t>(index)].get();
        if (glyph == nullptr || glyph->width() <= 0)
            continue;
        x -= glyph->width();
        drawPixmap(glyph, wholeOf(glyph), QRect(x, topY, glyph->width(), glyph->height()));
    }
}

void Timeline::drawCaption(const FrameContext& frame)
{
    if (!showCaption_)
        return;
    // The glyphs are built for one item height, so they are remade when the height changes and
    // after releaseSkin has reset the stored value.
    if (overlayGlyphHeight_ != height())
        buildOverlayGlyphs();
    const double h = height();
    const int right = static_cast<int>(width() - 50);
    drawGlyphText(paint::tempoText(frame.view.tempo()), right, static_cast<int>(h * 0.05));
    drawGlyphText(paint::pitchText(frame.view.pitch()), right, static_cast<int>(h * 0.17 + h * 0.33));
}

void Timeline::drawDropOverlay(const FrameContext& frame)
{
    // A drop that replaces everything covers the whole item, so the pointer line is drawn just
    // when that is not the case.
    if (!dropInsideClip_) {
        drawPointerLine(frame);
        return;
    }
    const QRect whole = itemRect();
    // The veil has to come before the replace image, or it would dim that image too.
    drawPixmap(skin_->veil(), wholeOf(skin_->veil()), whole);
    const KestroPixmap* replace = skin_->image(TimelineSkin::ReplaceAll);
    drawPixmap(replace, wholeOf(replace), whole);
}

void Timeline::drawPointerLine(const FrameContext& frame)
{
    const KestroPixmap* line = skin_->image(TimelineSkin::PointerLine);
    if (!frame.view.editMode() || line == nullptr || line->width() <= 0 || !(frame.zoom > 0.0) ||
        !(frame.view.rowsVisible() > 0.0))
        return;
    const int itemWidth = static_cast<int>(width());
    const int rowHeight = static_cast<int>(height() / frame.view.rowsVisible());
    // The pointer position is read once, so all clips are tested against the same point.
    const double px = pointerXF_;
    const double py = pointerYF_;
    const ClipViewList::List& views = beginClipViewAccess(false);
    for (ClipView* view : views) {
        engine::timeline::TimelineItem* item = view->item();
        // The line is left out on repeats and on clips that show a grid or effects toolbar.
        if (item == nullptr || !isMainClip(*item) || item->viewFlag(kFlagGridEdit) != 0 ||
            item->viewFlag(kFlagLanesShown) != 0)
            continue;
        if (!paint::isClipVisible(view->timelineStart(), view->timelineLength(), frame.zoom, frame.firstColumn,
                                  itemWidth))
            continue;
        const QRect clip = paint::clipRect(view->timelineStart(), view->timelineLength(), frame.zoom, frame.firstColumn,
                                           rowTop(frame.view, view->row()), rowHeight);
        // The clip's body: inside the side handles' columns and below the caption strip.
        if (px < clip.left() + 16 || px > clip.right() - 16 || py < clip.top() + paint::kCaptionStrip ||
            py > clip.bottom())
            continue;
        // This column, centred on the pointer, stands when snapping is off or there is no
        // container to supply a grid.
        int left = static_cast<int>(px - line->width() / 2);
        if (snapToGrid_) {
            if (engine::timeline::TimelineContainer* deck = container()) {
                const int64_t position = controller_->pointerToTimeline(px, py, false).position;
                // The last argument is 15 pixels expressed as timeline length, 1500 at zoom 100,
                // so it covers the same distance on screen at any zoom.
                const int64_t snapped = deck->quantizePosition(position, frame.view.length(), 15.0 * frame.zoom);
                // The column is computed as in drawCueMarkers, so a snapped line and a cue at the
                // same position fall on the same column.
                const int column = static_cast<int>(static_cast<int64_t>(static_cast<double>(snapped) / frame.zoom) -
                                                    frame.firstColumn);
                left = column - line->width() / 2;
            }
        }
        drawClipped(
            line,
            QRect(QPoint(left, clip.top() + paint::kCaptionStrip), QPoint(left + line->width() - 1, clip.bottom())),
            itemRect());
    }
    endClipViewAccess(false, false, false);
}

// The shades depend on the item's size alone, so the frame is not used: they keep their place at
// the two sides while the timeline moves beneath them.
void Timeline::drawEdgeShades(const FrameContext&)
{
    const int w = static_cast<int>(width());
    const int h = static_cast<int>(height());
    const KestroPixmap* left = skin_->image(TimelineSkin::ShadeLeft);
    const KestroPixmap* right = skin_->image(TimelineSkin::ShadeRight);
    // Each shade keeps its own width and is stretched to the item's height.
    if (left != nullptr && left->width() > 0)
        drawPixmap(left, wholeOf(left), QRect(0, 0, left->width(), h));
    if (right != nullptr && right->width() > 0)
        drawPixmap(right, wholeOf(right), QRect(w - right->width(), 0, right->width(), h));
}

} // namespace sw::application
