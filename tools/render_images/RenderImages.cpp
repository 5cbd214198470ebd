// Build tool: draws the skin's SVG sources into the PNG files the theme names.
//
//   kestro_render_images MANIFEST SOURCE_DIR OUTPUT_DIR
//
// Each line of the manifest is "<png> <svg> <width>x<height>" (paths relative to SOURCE_DIR for the SVG and to
// OUTPUT_DIR for the PNG); blank lines and lines starting with "#" are skipped. Every PNG is drawn anew on a
// transparent canvas of that size; a name ending in ".xpm" is written as XPM. Exits non-zero, naming the line, when a source is missing or not valid SVG, a
// size is malformed or a file cannot be written, so that a broken image fails the build instead of shipping empty.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace
{
int fail(const QString& message)
{
    std::fprintf(stderr, "kestro_render_images: %s\n", qPrintable(message));
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4)
        return fail(QStringLiteral("usage: kestro_render_images MANIFEST SOURCE_DIR OUTPUT_DIR"));
    const QString manifestPath = QString::fromLocal8Bit(argv[1]);
    const QDir sourceDir(QString::fromLocal8Bit(argv[2]));
    const QDir outputDir(QString::fromLocal8Bit(argv[3]));

    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("cannot read %1").arg(manifestPath));
    QTextStream in(&manifest);
    static const QRegularExpression sizePattern(QStringLiteral("^([1-9][0-9]{0,3})x([1-9][0-9]{0,3})$"));
    int lineNumber = 0;
    int drawn = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
        const QString where = QStringLiteral("%1:%2").arg(manifestPath).arg(lineNumber);
        if (fields.size() != 3)
            return fail(QStringLiteral("%1: expected \"<png> <svg> <width>x<height>\"").arg(where));
        const QRegularExpressionMatch size = sizePattern.match(fields.at(2));
        if (!size.hasMatch())
            return fail(QStringLiteral("%1: malformed size \"%2\"").arg(where, fields.at(2)));
        const QString svgPath = sourceDir.filePath(fields.at(1));
        QSvgRenderer renderer(svgPath);
        if (!renderer.isValid())
            return fail(QStringLiteral("%1: %2 is missing or not valid SVG").arg(where, svgPath));

        QImage image(size.captured(1).toInt(), size.captured(2).toInt(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
        }
        const QString pngPath = outputDir.filePath(fields.at(0));
        if (!QDir().mkpath(QFileInfo(pngPath).absolutePath()) ||
            !image.convertToFormat(QImage::Format_ARGB32)
                 .save(pngPath, pngPath.endsWith(QLatin1String(".xpm")) ? "XPM" : "PNG"))
            return fail(QStringLiteral("%1: cannot write %2").arg(where, pngPath));
        ++drawn;
    }
    if (drawn == 0)
        return fail(QStringLiteral("%1 names no image").arg(manifestPath));
    return 0;
}
