#pragma once

#include <QString>
#include <QVariant>

// What the deck gear tells its window: skin button states, QML methods of the content and the deck's read-outs. The
// deck window implements it beside GearWindow (the two button and method operations have GearWindow's signatures,
// so one override serves both). The gear calls it on the GUI thread only.
class PlayerWindowIf
{
  public:
    virtual ~PlayerWindowIf() = default;

    virtual void setButtonState(const QString& id, const QVariant& state) = 0;
    virtual void invokeContentMethod(const QString& method, const QVariant& value) = 0;
    // The pitch read-out in percent (6.6 for a rate of 1.066).
    virtual void setPitch(double percent) = 0;
    // The grid tempo read-out in BPM.
    virtual void setTempo(double bpm) = 0;
    // The loop-length name ("1/8" .. "16").
    virtual void setLoopLength(const QString& name) = 0;
    virtual void setSnapToGrid(bool enabled) = 0;
    // The pitch fader's range in percent.
    virtual void setPitchRange(int range) = 0;
    virtual void setEditMode(bool editMode) = 0;
    [[nodiscard]] virtual bool getEditMode() const = 0;
    // A function of the window's utility window with that id (the deck options), with one argument.
    virtual void callUtilityWindowFunction(const QString& windowId, const QString& function,
                                           const QVariant& argument) = 0;
    // Raises the window above all others and toggles it between maximised and its former geometry.
    virtual void bringToFrontAndToggleMaximized() = 0;
};
