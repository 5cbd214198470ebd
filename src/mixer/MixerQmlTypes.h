#pragma once

// Registers the QML types of the effect descriptions, their catalogue and the mixer's channel models under "IXO" 1.0,
// each under its class name (the mixer's filter section is not a type of its own), and the pointer types their
// signals carry. Called once by the start routine before any component is loaded; GUI thread.
void registerMixerQmlTypes();

class GearFactory;
class WindowCache;

// Installs the maker of the mixer gear (gear type 2) on the factory and of the mixer window on the window cache.
void installMixerMakers(GearFactory& factory, WindowCache& windows);

// Installs the maker of the effects-unit gear (gear type 4) on the factory and of its window on the window cache.
void installEffectsMakers(GearFactory& factory, WindowCache& windows);
