/*
 * Makes C++ types known to the QML engine and the meta-type system through a single function. A
 * few types are registered here directly, and the rest come from the registration functions that
 * each subsystem supplies. No state is kept here, so the calls' whole effect lies in Qt's
 * process-wide registries.
 */
#include "app/AppQmlTypes.h"

#include "controllers/mapping/ActionsEnums.h"
#include "controllers/mapping/ControllerMetaTypes.h"
#include "controllers/mapping/MidiLearnState.h"
#include "controls/ControlsQmlTypes.h"
#include "deck/DeckQmlTypes.h"
#include "deck/timeline/TimelineQmlTypes.h"
#include "library/BrowserQmlTypes.h"
#include "library/LibraryQmlTypes.h"
#include "mappingeditor/MappingEditorQmlTypes.h"
#include "mappingui/MappingUiQmlTypes.h"
#include "mixer/MixerQmlTypes.h"
#include "workspace/WorkspaceQmlTypes.h"

#include <QFileSystemModel>
#include <QStandardItemModel>
#include <QtQml/qqml.h>

namespace app
{

void registerApplicationQmlTypes()
{
    sw::controls::registerControlsQmlTypes();
    qmlRegisterType<ActionsEnums>("IXO", 1, 0, "ActionsEnums");
    qmlRegisterType<MidiLearnState>("IXO", 1, 0, "MidiLearnState");
    os::mapping::registerControllerMetaTypes();
    // Adds "Int64" as a second name for qint64, so that lookups by type name, such as those for
    // queued signal arguments, find it.
    qRegisterMetaType<qint64>("Int64");
    qmlRegisterType<QFileSystemModel>("IXO", 1, 0, "QFileSystemModel");
    qmlRegisterType<QStandardItemModel>("IXO", 1, 0, "QStandardItemModel");
    mappingui::registerQmlTypes();
    mappingeditor::registerQmlTypes();
    registerDeckQmlTypes();
    sw::application::registerTimelineQmlTypes();
    registerMixerQmlTypes();
    registerLibraryQmlTypes();
    registerBrowserQmlTypes();
    workspace::registerQmlTypes();
}

} // namespace app
