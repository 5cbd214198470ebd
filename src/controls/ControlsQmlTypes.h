#pragma once

namespace sw::controls
{

// Registers the drawn controls (the knob, fader, volume bar and level meter, the small shapes and input items) under
// the QML module "IXO" 1.0, so that components can `import IXO 1.0`. Called once by the start routine (and by the UI
// tests and tools) before any component is loaded; GUI thread.
void registerControlsQmlTypes();

} // namespace sw::controls
