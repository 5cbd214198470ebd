#pragma once

// Registers every QML type and meta-type the program's components use, under the import "IXO" 1.0: the action enums,
// the toolkit's file-system and standard item models, the controller value types, then each subsystem's own types.
// GUI thread, before any component is loaded; calling it again is harmless.
namespace app
{

void registerApplicationQmlTypes();

} // namespace app
