#include "controls/TrackDropArea.h"

#include <QDropEvent>
#include <QHoverEvent>
#include <QMimeData>
#include <QUrl>

namespace
{
// Whether the drag carries plain text of its own. QMimeData::hasText() also counts a drag that carries only URLs
// (its text() is then the URL list), which would give every file drop its URLs as title.
bool carriesText(const QMimeData& data)
{
    return data.hasFormat(QStringLiteral("text/plain")) || data.hasFormat(QStringLiteral("text/plain;charset=utf-8"));
}
} // namespace

TrackDropArea::TrackDropArea(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops, true);
    setAcceptHoverEvents(true);
}

void TrackDropArea::dragEnterEvent(QDragEnterEvent* event)
{
    event->accept();
}

void TrackDropArea::dragMoveEvent(QDragMoveEvent* event)
{
    event->accept();
}

void TrackDropArea::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    event->accept();
    if (data == nullptr)
        return;
    QList<QVariant> tracks;
    const QList<QUrl> urls = data->urls();
    tracks.reserve(urls.size());
    for (const QUrl& url : urls)
        tracks.append(QVariant(url));
    const QString title = carriesText(*data) ? data->text() : QStringLiteral("Untitled");
    emit tracksDropped(tracks, title);
}

void TrackDropArea::hoverEnterEvent(QHoverEvent* event)
{
    event->accept();
}

void TrackDropArea::hoverMoveEvent(QHoverEvent* event)
{
    event->accept();
}

void TrackDropArea::hoverLeaveEvent(QHoverEvent* event)
{
    event->accept();
}
