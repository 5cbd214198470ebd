/*
 * Makes the Timeline and TimelineOverview classes available to QML as types of the module IXO 1.0.
 */
#include "deck/timeline/TimelineQmlTypes.h"

#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineOverview.h"

#include <QtQml/qqml.h>

namespace sw::application
{

void registerTimelineQmlTypes()
{
    qmlRegisterType<Timeline>("IXO", 1, 0, "Timeline");
    qmlRegisterType<TimelineOverview>("IXO", 1, 0, "TimelineOverview");
}

} // namespace sw::application
