#pragma once

class GearFactory;
class WindowCache;

// Registers the deck's QML types (the deck gear, reached by the deck window's QML) and the meta-types its queued
// signals carry. Called once by the start routine.
void registerDeckQmlTypes();

// Installs the maker of the deck gear (gear type 1) on the factory.
void installDeckMakers(GearFactory& factory);
// Installs the makers of the deck gear on the factory and of the deck window on the window cache.
void installDeckMakers(GearFactory& factory, WindowCache& windows);
