/*
 * Wraps the Fusion style and changes three things: the palette, the focus frame and the drop
 * indicator of item views. The palette is built in one function and handed out both as the
 * standard palette and when the application's palette is polished, so the two cannot drift apart.
 * Other primitives go on to the wrapped style.
 */
#include "skin/KestroStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace
{

QPalette darkPalette()
{
    const QColor ground(0x12, 0x14, 0x17);
    const QColor panel(0x1b, 0x1e, 0x23);
    const QColor raised(0x25, 0x2a, 0x31);
    const QColor line(0x32, 0x38, 0x42);
    const QColor text(0xe6, 0xe8, 0xeb);
    const QColor off(0x5b, 0x63, 0x6d);
    const QColor sync(0x3f, 0xa9, 0xf5);
    QPalette palette;
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, ground);
    palette.setColor(QPalette::AlternateBase, panel);
    palette.setColor(QPalette::ToolTipBase, raised);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, off);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, raised);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x4d, 0x4d));
    palette.setColor(QPalette::Light, line);
    palette.setColor(QPalette::Midlight, raised);
    palette.setColor(QPalette::Mid, line);
    palette.setColor(QPalette::Dark, ground);
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, sync);
    palette.setColor(QPalette::HighlightedText, ground);
    palette.setColor(QPalette::Link, sync);
    // The two-argument setColor() above writes all colour groups, so these overrides for disabled
    // widgets must come after it or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, off);
    return palette;
}

} // namespace

// QProxyStyle takes ownership of the style it is given.
KestroStyle::KestroStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{}

KestroStyle::~KestroStyle() = default;

QPalette KestroStyle::standardPalette() const
{
    return darkPalette();
}

void KestroStyle::polish(QPalette& palette)
{
    // The incoming palette is replaced as a whole, so colours set in it beforehand are lost.
    palette = darkPalette();
}

void KestroStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    if (element == PE_FrameFocusRect)
        return;
    if (element != PE_IndicatorItemViewItemDrop) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QColor colour(QStringLiteral("#806818"));
    // The pen copies the colour while it is still opaque; only then is the alpha lowered to 50 of
    // 255 for the brush. Swapping these steps would make the outline as faint as the fill.
    painter->setPen(QPen(colour, 2));
    colour.setAlpha(50);
    painter->setBrush(colour);
    const QRect& rect = option->rect;
    // A rectangle of height 0 marks a position between two rows, where a box would have no area.
    if (rect.height() != 0) {
        painter->drawRoundedRect(rect, 5.0, 5.0, Qt::AbsoluteSize);
    } else {
        painter->drawEllipse(rect.topLeft(), 3, 3);
        // The line starts 3 pixels in, at the edge of the dot of radius 3.
        painter->drawLine(QPoint(rect.left() + 3, rect.top()), QPoint(rect.right(), rect.top()));
    }
    painter->restore();
}
