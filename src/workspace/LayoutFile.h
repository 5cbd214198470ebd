#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class Layout;
class QIODevice;

// The layout file: UTF-8 XML without a declaration, indented by one space, root "Layout" with "version",
// "layoutname", "layoutid", "layoutlocked" and one "componentsettings" of sixteen children per item, items ordered
// by z (equal z in the reverse of their list order). Characters XML cannot carry (controls other than tab, line
// feed and carriage return; lone surrogates) are written as U+FFFD, so every written file reads back.
[[nodiscard]] QByteArray layoutToBytes(const Layout& layout);

// Reads one layout file. Files over 4 MiB are refused unread; no DTD or entity makes the reader open another file,
// and entity expansion is limited. Numbers that do not parse (also "nan" and "inf") read as 0, booleans other than
// "true" as false, unknown component types as 0; a window's place and size (fractions of the workspace) outside
// 0..1 are bounded into it, with a log line naming the file; the layout built by a successful parse is not dirty.
// GUI thread or any thread that owns the result.
class LayoutParser
{
  public:
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    LayoutParser();
    ~LayoutParser();

    // True when the whole document was read; the layout's file path is `path`.
    bool parse(const QString& path);
    // The same over an open device; `path` becomes the layout's file path.
    bool parse(QIODevice& device, const QString& path = QString());

    // The layout of the last successful parse; the caller takes it over. Null after a failure.
    [[nodiscard]] Layout* layout();
    // What went wrong in the last parse: file, line, column and the reader's message.
    [[nodiscard]] const QString& errorString() const { return error_; }

  private:
    std::unique_ptr<Layout> layout_;
    QString error_;
};
