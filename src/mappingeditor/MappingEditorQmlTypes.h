#pragma once

namespace mappingeditor
{

// Registers the mapping editor's QML types under "IXO" 1.0 (BindingTable, BindInTableModel, ControlLayerModel,
// ControlRangeListModel, ControlModifierListModel, CurrentAssignmentModel, CurrentAssignmentCommandItem) and the
// pointer meta-types QML receives. Called once before any QML is loaded; calling it again is harmless.
void registerQmlTypes();

} // namespace mappingeditor
