#include "controls/ControlsQmlTypes.h"

#include "controls/KestroKnob.h"
#include "controls/KestroSlider.h"
#include "controls/KestroVUMeter.h"
#include "controls/KestroVolume.h"

#include <QtQml/qqml.h>

namespace sw::controls
{

void registerControlsQmlTypes()
{
    // The module itself, so that `import IXO 1.0` resolves in every build.
    qmlRegisterModule("IXO", 1, 0);
    qmlRegisterType<sw::application::KestroKnob>("IXO", 1, 0, "KestroKnob");
    qmlRegisterType<sw::application::KestroSlider>("IXO", 1, 0, "KestroSlider");
    qmlRegisterType<sw::application::KestroVolume>("IXO", 1, 0, "KestroVolume");
    qmlRegisterType<KestroVUMeter>("IXO", 1, 0, "KestroVUMeter");
}

} // namespace sw::controls
