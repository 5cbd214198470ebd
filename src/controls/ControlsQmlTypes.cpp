/*
 * Makes the C++ controls available to QML: one call registers the module and then each item class
 * under a name in it. QML files find the types by these strings and not by the C++ class names, so
 * a changed string, module name or version breaks the components that use it, while a class can be
 * renamed or moved freely. Nothing is kept here; the registrations live in Qt's own type registry.
 */
#include "controls/ControlsQmlTypes.h"

#include "controls/CursorArea.h"
#include "controls/KestroCrossoverCurveWidget.h"
#include "controls/KestroInputArea.h"
#include "controls/KestroKnob.h"
#include "controls/KestroMidiPoly.h"
#include "controls/KestroMouseEventAbsorber.h"
#include "controls/KestroOverview.h"
#include "controls/KestroSlider.h"
#include "controls/KestroTriangle.h"
#include "controls/KestroVUMeter.h"
#include "controls/KestroVolume.h"
#include "controls/TrackDropArea.h"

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
    // The small items: shapes, the crossfader-curve plot and the input items.
    qmlRegisterType<sw::application::KestroTriangle>("IXO", 1, 0, "KestroTriangle");
    qmlRegisterType<sw::application::KestroMidiPoly>("IXO", 1, 0, "KestroMidiPoly");
    qmlRegisterType<KestroCrossoverCurveWidget>("IXO", 1, 0, "KestroCrossoverCurveWidget");
    qmlRegisterType<KestroInputArea>("IXO", 1, 0, "KestroInputArea");
    qmlRegisterType<sw::application::KestroMouseEventAbsorber>("IXO", 1, 0, "KestroMouseEventAbsorber");
    // This class is declared in the global namespace, which unqualified lookup from sw::controls
    // also reaches.
    qmlRegisterType<CursorArea>("IXO", 1, 0, "CursorArea");
    qmlRegisterType<TrackDropArea>("IXO", 1, 0, "TrackDropArea");
    qmlRegisterType<sw::application::KestroOverview>("IXO", 1, 0, "KestroOverview");
}

} // namespace sw::controls
