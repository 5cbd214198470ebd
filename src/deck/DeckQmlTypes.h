#pragma once

class GearFactory;

// Registers the deck's QML types (the deck gear, reached by the deck window's QML) and the meta-types its queued
// signals carry. Called once by the start routine.
void registerDeckQmlTypes();

// Installs the maker of the deck gear (gear type 1) on the factory.
void installDeckMakers(GearFactory& factory);
