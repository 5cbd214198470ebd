/*
 * Makes the editor's classes usable from QML in two steps: pointer meta-types let such pointers
 * travel in variants, properties and queued signals, and the type registrations let QML create the
 * objects itself.
 */
#include "mappingeditor/MappingEditorQmlTypes.h"

#include "mappingeditor/BindInTableModel.h"
#include "mappingeditor/BindingTable.h"
#include "mappingeditor/ControlLayerModel.h"
#include "mappingeditor/CurrentAssignmentModel.h"

#include <QtQml>

namespace mappingeditor
{

void registerQmlTypes()
{
    // The string has to match how signals and properties spell the pointer type, since Qt also
    // looks types up by name.
    qRegisterMetaType<BindInTableModel*>("BindInTableModel*");
    qRegisterMetaType<ControlLayerModel*>("ControlLayerModel*");
    qRegisterMetaType<ControlRangeListModel*>("ControlRangeListModel*");
    qRegisterMetaType<CurrentAssignmentModel*>("CurrentAssignmentModel*");
    qRegisterMetaType<CurrentAssignmentCommandItem*>("CurrentAssignmentCommandItem*");
    // Types registered this way must be default constructible, because QML creates them without
    // arguments.
    qmlRegisterType<BindingTable>("IXO", 1, 0, "BindingTable");
    qmlRegisterType<BindInTableModel>("IXO", 1, 0, "BindInTableModel");
    qmlRegisterType<ControlLayerModel>("IXO", 1, 0, "ControlLayerModel");
    qmlRegisterType<ControlRangeListModel>("IXO", 1, 0, "ControlRangeListModel");
    qmlRegisterType<ControlModifierListModel>("IXO", 1, 0, "ControlModifierListModel");
    qmlRegisterType<CurrentAssignmentCommandItem>("IXO", 1, 0, "CurrentAssignmentCommandItem");
    qmlRegisterType<CurrentAssignmentModel>("IXO", 1, 0, "CurrentAssignmentModel");
}

} // namespace mappingeditor
