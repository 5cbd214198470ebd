#pragma once

class GearFactory;
class QQmlEngine;
class WindowCache;

// Registers the browser's QML types: the gear (uncreatable, reached through its window) and the preview player's
// backend. Called once by the start routine.
void registerBrowserQmlTypes();

// Installs the maker of the browser gear (gear type 3) on the factory.
void installBrowserMakers(GearFactory& factory);
// Installs the makers of the browser gear on the factory and of the browser window on the window cache.
void installBrowserMakers(GearFactory& factory, WindowCache& windows);
// Adds the image provider "previewwaveform" over the factory's browser gears to the engine (which owns it).
void addBrowserImageProviders(QQmlEngine& engine, GearFactory& factory);
