#pragma once

namespace sw::application
{

// Registers the deck's timeline view as the QML type "Timeline" in the module "IXO" 1.0. Called once by the start
// routine (and by the UI tests) before any deck component is loaded; GUI thread.
void registerTimelineQmlTypes();

} // namespace sw::application
