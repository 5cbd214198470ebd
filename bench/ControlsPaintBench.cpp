// The paint cost of a drawn item on the GUI thread. A 1200 x 160 item draws per frame what a deck's timeline view
// draws: a fill of its background surface, 400 waveform lines into it, 4 text runs into their own surfaces, then the
// background, 8 nine-slice clip skins (tinted grey templates, clipped to the item) and the texts through the item's
// painter. The item sits in a window set up as the UI tests set theirs up (offscreen platform, software scene graph);
// each frame asks for a repaint and renders the window. The program prints the median, 99th percentile and maximum per
// frame, both of the whole frame (the window's render, item paint included) and of the item's paint alone, then the
// same figures for tinting a 512 x 128 surface, then the median and 99th percentile of a knob's repaint after a value
// change (centre-aligned, left-aligned, and with a caption and its button), painted into an image as the item's
// paint does.
//
// Four deck views at 60 Hz stay under half of a 16.7 ms frame when a frame costs 2 ms or less. A knob repaint of
// 30 us or less lets 100 knobs change in one frame for 3 ms.
//
//   controls_paint [frames, default 600]
#include "Figures.h"
#include "controls/KestroAcceleratedItem.h"
#include "controls/KestroKnob.h"
#include "controls/KestroPixmap.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QResource>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using sw::application::KestroAcceleratedItem;
using sw::application::KestroKnob;
using sw::application::KestroPixmap;

using kestro::bench::Figures;
using kestro::bench::figuresOf;

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 160;
constexpr int kSkins = 8;
constexpr int kLines = 400;
constexpr int kTexts = 4;

// A grey clip skin template with an alpha edge: 48 x 40, middle area (8, 8, 39, 31).
QImage clipTemplate()
{
    QImage image(48, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 200, 200), 2));
    painter.setBrush(QColor(128, 128, 128));
    painter.drawRoundedRect(QRectF(1, 1, 46, 38), 6, 6);
    return image;
}

class TimelineLikeItem : public KestroAcceleratedItem
{
  public:
    TimelineLikeItem()
    {
        setSize(QSizeF(kWidth, kHeight));
        background_ = createPixmap(kWidth, kHeight);
        const QImage templateImage = clipTemplate();
        skin_ = createPixmap(templateImage.width(), templateImage.height());
        skin_->drawImage(templateImage, templateImage.rect(), templateImage.rect());
        skin_->colorize(sw::tools::IxoColor(40, 150, 220, 255));
        for (auto& text : texts_)
            text = createPixmap(220, 20);
        for (int i = 0; i < kLines; ++i) {
            const int x = i * kWidth / kLines;
            const int amplitude = 10 + static_cast<int>(60.0 * std::abs(std::sin(i * 0.13)));
            lines_.emplace_back(x, kHeight / 2 - amplitude, x, kHeight / 2 + amplitude);
        }
        font_.setPixelSize(13);
    }

    void render() override
    {
        QElapsedTimer timer;
        timer.start();
        const QRect whole(0, 0, kWidth, kHeight);
        background_->fill(QColor(24, 26, 30));
        background_->drawLines(QPoint(0, 0), QPen(QColor(90, 180, 240), 1), lines_, -1);
        for (int i = 0; i < kTexts; ++i)
            texts_[static_cast<std::size_t>(i)]->drawText(QRectF(0, 0, 220, 20), font_, QColor(230, 230, 230),
                                                          String("Artist - Title of clip ") + (frame_ + i));
        drawPixmap(background_.get(), whole, whole);
        for (int i = 0; i < kSkins; ++i) {
            // Clips scrolled a little every frame; the last one runs past the right edge and is clipped.
            const int x = i * 160 - 40 + (frame_ % 40);
            drawBorderPixmap(skin_.get(), QRect(QPoint(8, 8), QPoint(39, 31)), QRect(x, 20 + (i % 2) * 70, 150, 60),
                             whole);
        }
        for (int i = 0; i < kTexts; ++i)
            drawPixmap(texts_[static_cast<std::size_t>(i)].get(), QRect(0, 0, 220, 20),
                       QRect(10 + i * 300, 4, 220, 20));
        ++frame_;
        paintMilliseconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1.0e6);
    }

    std::vector<double> paintMilliseconds;

  private:
    std::unique_ptr<KestroPixmap> background_;
    std::unique_ptr<KestroPixmap> skin_;
    std::array<std::unique_ptr<KestroPixmap>, kTexts> texts_;
    std::vector<QLine> lines_;
    QFont font_;
    int frame_ = 0;
};

void print(const char* what, const std::vector<double>& values)
{
    const Figures f = figuresOf(values);
    std::printf("%-44s median %7.3f ms   p99 %7.3f ms   max %7.3f ms   (%zu runs)\n", what, f.median, f.p99, f.max,
                values.size());
}

// Repaints of a knob whose value changes before each paint: the groove and cap come from its cache, the arc, pointer
// and caption are drawn. Prints microseconds.
void benchKnob(const char* what, const std::function<void(KestroKnob&)>& setUp, int paints)
{
    KestroKnob knob;
    setUp(knob);
    knob.setSize(QSizeF(knob.implicitWidth(), knob.implicitHeight()));
    QImage canvas(static_cast<int>(knob.width()), static_cast<int>(knob.height()), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(paints));
    for (int i = 0; i < paints + 20; ++i) {
        knob.setKnobValue(0.1F + 0.8F * static_cast<float>(i % 97) / 97.0F);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        QElapsedTimer timer;
        timer.start();
        knob.paint(&painter);
        const double us = static_cast<double>(timer.nsecsElapsed()) / 1.0e3;
        if (i >= 20) // the first paints fill the cache
            micros.push_back(us);
    }
    const Figures f = figuresOf(micros);
    std::printf("%-44s median %7.1f us   p99 %7.1f us   max %7.1f us   (%zu runs)\n", what, f.median, f.p99, f.max,
                micros.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;

    QQuickWindow window;
    window.resize(kWidth, kHeight);
    TimelineLikeItem item;
    item.setParentItem(window.contentItem());
    window.show();
    // Warm-up: the first frames make the window's backing store and the item's image.
    for (int i = 0; i < 20; ++i) {
        item.update();
        (void)window.grabWindow();
    }
    item.paintMilliseconds.clear();

    std::vector<double> frameMilliseconds;
    frameMilliseconds.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer timer;
        timer.start();
        emit item.updateGraphicsSignal();
        QCoreApplication::processEvents(); // the queued repaint request
        (void)window.grabWindow();
        frameMilliseconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1.0e6);
    }
    if (item.paintMilliseconds.size() < static_cast<std::size_t>(frames)) {
        std::fprintf(stderr, "controls_paint: %zu paints for %d frames\n", item.paintMilliseconds.size(), frames);
        return 1;
    }

    std::printf("Drawn item %d x %d: fill, %d lines, %d text runs, %d nine-slice skins per frame\n", kWidth, kHeight,
                kLines, kTexts, kSkins);
    print("frame (repaint request + window render)", frameMilliseconds);
    print("item paint alone", item.paintMilliseconds);

    auto tinted = KestroPixmap::create(String(""), 512, 128, QColor(0, 0, 0, 0), false, KestroPixmap::kTypeQPixmap);
    const QImage templateImage = clipTemplate().scaled(512, 128);
    tinted->drawImage(templateImage, templateImage.rect(), templateImage.rect());
    std::vector<double> tintMilliseconds;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        tinted->colorize(sw::tools::IxoColor(200, 100, 50, 255));
        tintMilliseconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1.0e6);
    }
    print("tint of a 512 x 128 surface", tintMilliseconds);

    if (!QResource::registerResource(QStringLiteral(KESTRO_RESOURCES_RCC))) {
        std::fprintf(stderr, "controls_paint: cannot read %s\n", KESTRO_RESOURCES_RCC);
        return 1;
    }
    QFont caption(QStringLiteral("Liberation Sans"));
    caption.setPixelSize(11);
    const int paints = std::max(1000, frames * 5);
    benchKnob(
        "knob repaint, centre-aligned", [](KestroKnob& k) { k.setKnobColor(QColor(13, 154, 172)); }, paints);
    benchKnob(
        "knob repaint, left-aligned",
        [](KestroKnob& k) {
            k.setKnobType(KestroKnob::KNOB_LEFT_ALIGNED);
            k.setKnobColor(QColor(181, 146, 0));
        },
        paints);
    benchKnob(
        "knob repaint, caption and button",
        [&caption](KestroKnob& k) {
            k.setKnobColor(QColor(13, 154, 172));
            k.setKnobTextFont(caption);
            k.setKnobText(QStringLiteral("FILTER"));
            k.setKnobButtonEnabled(true);
            k.setKnobButtonDown(true);
        },
        paints);
    return 0;
}
