#include "deck/timeline/TimelineQmlTypes.h"

#include "deck/timeline/Timeline.h"

#include <QtQml/qqml.h>

namespace sw::application
{

void registerTimelineQmlTypes()
{
    qmlRegisterType<Timeline>("IXO", 1, 0, "Timeline");
}

} // namespace sw::application
