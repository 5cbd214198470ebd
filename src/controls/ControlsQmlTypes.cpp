#include "controls/ControlsQmlTypes.h"

#include "controls/KestroKnob.h"

#include <QtQml/qqml.h>

namespace sw::controls
{

void registerControlsQmlTypes()
{
    // The module itself, so that `import IXO 1.0` resolves in every build.
    qmlRegisterModule("IXO", 1, 0);
    qmlRegisterType<sw::application::KestroKnob>("IXO", 1, 0, "KestroKnob");
}

} // namespace sw::controls
