/*
 * Paints the splash image and its two text lines itself. The base class's messageChanged signal
 * feeds updateMessage(), whose copy of the text drawContents() reads.
 */
#include "app/SplashScreen.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

SplashScreen::SplashScreen(const QPixmap& pixmap)
    : QSplashScreen(pixmap)
{
    connect(this, &QSplashScreen::messageChanged, this, &SplashScreen::updateMessage);
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::updateMessage(const QString& message)
{
    message_ = message;
}

void SplashScreen::drawContents(QPainter* painter)
{
    const QPixmap image = pixmap();
    painter->drawPixmap(0, 0, image);
    // Without a message the version is not drawn either.
    if (message_.isEmpty())
        return;
    // Text is placed in logical pixels: an 800 x 600 image at ratio 2 counts as 400 x 300, with
    // baselines at 265 and 251.
    const int width = static_cast<int>(image.deviceIndependentSize().width());
    const int height = static_cast<int>(image.deviceIndependentSize().height());
    const QFontMetrics metrics = painter->fontMetrics();
    painter->setPen(QColor(QStringLiteral("white")));
    painter->drawText(width / 2 - metrics.horizontalAdvance(message_) / 2, height - 35, message_);
    const QString version = QCoreApplication::applicationVersion();
    painter->setPen(QColor(QStringLiteral("darkGray")));
    painter->drawText(width / 2 - metrics.horizontalAdvance(version) / 2, height - 49, version);
}
