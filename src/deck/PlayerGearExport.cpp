/*
 * Starts a timeline export through the deck's container, with the format derived from the path.
 */
#include "deck/DeckActions.h"
#include "deck/PlayerGear.h"
#include "engine/timeline/TimelineContainer.h"

void PlayerGear::exportTimeline(QString path)
{
    if (container_ == nullptr || path.isEmpty())
        return;
    container_->startExport(String(path.toUtf8().constData()), deck_actions::exportFormat(path));
}
