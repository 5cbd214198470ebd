#pragma once

#include "controllers/mapping/Control.h"
#include "controllers/mapping/MidiMessage.h"
#include "workspace/GearType.h"
#include "workspace/KavelWindow.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class Gear;
class LayoutItem;
class WindowManager;

// The window of a gear: the base of the deck, mixer, effects and browser windows. It links the window to its gear,
// applies a layout item to the window's geometry and state, and handles the actions every gear window shares
// (maximise, remove, the output and controller windows, colour, title bar, MIDI learn).
//
// A gear window is built by the window cache without gear and without layout item and waits there hidden; the
// window manager takes it for a layout item, binds it to its gear and hands it back to the cache when the gear goes.
// Its removal request reaches the window manager on a later turn of the event loop, never inside its own handler.
//
// QML contract added to the window base's: written "titlebarVisible", "typeIndex" (and on the utility windows it
// opens "externalOutputModel", "internalOutputModel", "deviceListModel"); read "titlebarVisible", "footerVisible";
// invoked "setButtonState" and any method named to invokeContentMethod.
//
// GUI thread only.
class GearWindow : public KavelWindow
{
    Q_OBJECT

  public:
    GearWindow(WindowManager* windowManager, const QUrl& url, const QColor& colour);

    // The base flag, then the maximise button's state, then the layout item's flag (through the base).
    void setMaximized(bool maximised) override;
    void toggleMaximized() override;
    // Applies the item's geometry (fractions of the workspace below the top strip), state and colour. An item that
    // is replaced forgets this window when it still names it.
    void setLayoutItem(LayoutItem* item) override;

    [[nodiscard]] virtual GearType gearType() const = 0;
    // The content's "titlebarVisible" and the layout item's flag.
    virtual void setTitlebarVisible(bool visible);
    virtual void setFooterVisible(bool visible);
    [[nodiscard]] virtual QStringList subcomponents() const;
    virtual void setSubcomponents(const QStringList& subcomponents);
    // Called by the window manager right after setLayoutItem when it takes the window for a layout item.
    virtual void layoutItemApplied();
    // The content's QML method of that name with the value as its one argument (none when the value is invalid).
    virtual void invokeContentMethod(const QString& method, const QVariant& value);
    // The window's own settings, in its gear's settings group. Nothing in the base.
    virtual void saveSettings();
    virtual void loadSettings();
    // The content's setButtonState(id, value).
    virtual void setButtonState(const QString& id, const QVariant& value);
    // Detaches the content from the gear's engine objects. Nothing in the base.
    virtual void releaseBackend();
    // The action a skin control's learn id stands for, as the controllers' bindings name it; the base takes the id as
    // the action's name.
    [[nodiscard]] virtual QString learnIdAction(const QString& learnId) const { return learnId; }

    [[nodiscard]] Gear* gear() const { return gear_; }
    // Stores the gear; with a layout item too, the item's type index and the content's "typeIndex" become the gear's.
    void setGear(Gear* gear);
    // "image://geariconprovider/<icon name>_<colour name>".
    [[nodiscard]] QUrl gearIconUrl() const;
    // The content's "titlebarVisible" (true without content) and "footerVisible" (false without content).
    [[nodiscard]] bool isTitlebarVisible() const;
    [[nodiscard]] bool isFooterVisible() const;

  signals:
    // Queued to WindowManager::removeGear.
    void requestGearRemoval(Gear* gear, bool removeFromLayout);

  public slots:
    void handleAction(const QString& id, const QVariant& value) override;
    // The display name of the gear type ("Player", ...).
    virtual QString title() const;
    virtual void setTitle(const QString& title);
    // The assignments popup's edits: the changed control goes to its controller's mapper, the removed one leaves
    // it, and a light test reaches the named controller.
    virtual void controlChangedSlot(os::mapping::Control control);
    virtual void controlRemovedSlot(os::mapping::Control control);
    virtual void onSendLightSlot(os::mapping::MidiLayeredMessage message, QString deviceName);

  private:
    // "SHOW_CURRENT_ASSIGNMENTS_POPUP": the assignments of the popup map's "properties"/"actionString" (a learn id,
    // see learnIdAction; the popup gets the action's name) on the gear's selected controllers, in the popup of the
    // map's "file" beside its "container". Open menus close first.
    void showCurrentAssignments(const QVariant& value);
    void closeMenus();
    [[nodiscard]] bool isLocked() const;
    [[nodiscard]] bool isInUserLayout() const;
    void changeOutput(const QVariant& value);
    void storeRoutingAndSave();
    void changeColor(const QVariant& value);
    bool answerMidiLearn(const QString& id, const QVariant& value);

    Gear* gear_ = nullptr;
};
