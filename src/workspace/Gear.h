#pragma once

#include "workspace/GearType.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class GearFactory;
class GearOptions;
class GearWindow;
class OutputExternalListModel;
class OutputInternalListModel;
namespace os::mapping
{
class LearnRecord;
}
namespace engine
{
class DataReadAbs;
}
class DeviceListModelIf;

// The backend of one workspace module (a deck, the mixer, the library browser, an effects unit): the common base of
// the concrete gears. It holds the gear's identity (type, type index, name, uuid), the links to its window, its
// options and the factory that made it, and forwards learn states, wheel settings and routing texts between them.
//
// Life of a gear: GearFactory::createGear makes it (type index chosen, name set); it is given its pending routing
// text and, when a layout restores it, its stored uuid; it is attached to a window (setWindow, loadSettings, the
// window's setGear); GearFactory::publishGear appends it to the gear model and runs initialize() once (the concrete
// gear creates its options there and registers its engine sources in SourceGearRegistry); applyPendingRoutingText()
// runs once every window of the layout exists; GearFactory::destroyGear deletes it.
//
// The window and the options are borrowed here: the base deletes neither. A gear without options leaves the
// routing and controller operations without effect; a gear without a window only stores what it would show.
//
// GUI thread only.
class Gear : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("workspace/OutputExternalListModel.h")
    Q_MOC_INCLUDE("workspace/OutputInternalListModel.h")
    // The options' output list models; null without options. Writing has no effect; the notifiers are emitted when
    // the options (and with them the models) come or go.
    Q_PROPERTY(OutputExternalListModel* outputExternalListModel READ outputExternalListModel WRITE
                   setOutputExternalListModel NOTIFY outputExternalListModelChanged)
    Q_PROPERTY(OutputInternalListModel* outputInternalListModel READ outputInternalListModel WRITE
                   setOutputInternalListModel NOTIFY outputInternalListModelChanged)

  public:
    Gear(int typeIndex, GearFactory* factory, QObject* parent = nullptr);
    // Emits aboutToBeDestroyed(this) first. By then the concrete gear's own destructor has run: a receiver may read
    // the base's fields (name, uuid, type index) but must not call the virtual operations.
    ~Gear() override;
    Gear(const Gear&) = delete;
    Gear& operator=(const Gear&) = delete;

    // Called by the window manager after saveSettings() when the gear is about to be removed. Nothing by default.
    virtual void prepareForRemoval();
    // Learn display of the window. Without a window: nothing.
    virtual void setMidiLearnButtonState(const QString& action, const QVariant& state);
    virtual void setMidiLearnClearRange(int firstAction, int lastAction);
    // The routing text of the options; empty without options.
    [[nodiscard]] virtual QString routingText() const;
    // Sets channel - 1 on the routing cell (row, column), as its right channel when `right`. Without options: nothing.
    virtual void setOutputChannel(int row, int column, bool right, int channel);
    // Parses the text into the options' routing (GearOptions::parseRoutingText). Without options: nothing.
    virtual void setRoutingText(const QString& text);
    // Stores a routing text to be applied by applyPendingRoutingText() once the options exist.
    virtual void setPendingRoutingText(const QString& text);
    [[nodiscard]] virtual GearType gearType() const = 0;
    // The concrete gear's settings, under settingsGroupName(). Nothing by default.
    virtual void saveSettings();
    virtual void loadSettings();
    // Names of the gear's parts that a layout keeps; an empty list by default, and a set list is ignored.
    [[nodiscard]] virtual QStringList subcomponents() const;
    virtual void setSubcomponents(const QStringList& subcomponents);
    // Run exactly once by GearFactory::publishGear, after the gear has its window. Nothing by default.
    virtual void initialize();
    // Tracks chosen elsewhere (the browser, a controller's load action) for this gear, GUI thread: a gear that plays
    // tracks appends them, after removing what it held when `replace`, and answers true. Others refuse (false).
    virtual bool loadTracks(const QList<QUrl>& urls, bool replace);
    // The engine node a track previewed elsewhere (the browser) plays into to be heard in the headphones beside what
    // is cued, never on the master: the mixer's cue bus. Null (the default) for gears without a headphone path. The
    // node lives until the gear's destructor, which takes the connections into it with it. GUI thread.
    [[nodiscard]] virtual engine::DataReadAbs* headphoneCueInput() const;

    [[nodiscard]] const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    // A braced QUuid text, made at construction unless a layout sets the stored one.
    [[nodiscard]] const QString& uuid() const { return uuid_; }
    void setUuid(const QString& uuid) { uuid_ = uuid; }
    [[nodiscard]] int typeIndex() const { return typeIndex_; }
    void setTypeIndex(int typeIndex);
    [[nodiscard]] GearFactory* factory() const { return factory_; }
    [[nodiscard]] GearWindow* window() const { return window_; }
    // Stores the window only; the window is not told.
    void setWindow(GearWindow* window) { window_ = window; }
    [[nodiscard]] GearOptions* options() const { return options_; }
    [[nodiscard]] const QString& pendingRoutingText() const { return pendingRoutingText_; }

    // The settings name of gearType(), "_" and the type index: where the concrete gear keeps its settings.
    [[nodiscard]] QString settingsGroupName() const;
    // "image://geariconprovider/<icon folder>_<colour>"; without a window the grey "#555555".
    [[nodiscard]] QUrl iconUrl() const;
    // setRoutingText(pending text), then empties the pending text (an empty text still applies the default routing).
    void applyPendingRoutingText();
    // The options' controller list; null without options.
    [[nodiscard]] DeviceListModelIf* deviceListModel() const;
    [[nodiscard]] OutputExternalListModel* outputExternalListModel() const;
    [[nodiscard]] OutputInternalListModel* outputInternalListModel() const;
    void setOutputExternalListModel(OutputExternalListModel* model);
    void setOutputInternalListModel(OutputInternalListModel* model);

    // MIDI learn was left (GUI thread): every learn the gear started and that still waits for a control ends, so that
    // the controller's next messages reach their bindings instead of being learned. Nothing without options.
    virtual void endMidiLearn();

    // Wheel settings learned from a controller, shown by the window. Stored also without a window.
    void setWheelResolution(int resolution);
    void setTouchInformation(const QString& text);
    void setWheelMode(const QString& mode);
    void setLoopWheelMode(const QString& mode);
    [[nodiscard]] int wheelResolution() const { return wheelResolution_; }
    [[nodiscard]] const QString& wheelMode() const { return wheelMode_; }
    [[nodiscard]] const QString& loopWheelMode() const { return loopWheelMode_; }

    // Wheel settings chosen in the window, passed to the controllers through the options (GearOptions::setActionMode
    // with the scratch wheel or the loop wheel, this gear's section and type index; a mode by its name, such as
    // "WHEELMODE_3F41", an unknown name being mode 0). Without options: nothing.
    void applyWheelSetting(int& value);
    void applyWheelMode(const QString& name);
    void applyLoopWheelMode(const QString& name);

  signals:
    // Notifiers of the output list models, emitted by setOptions when a model changed.
    void outputExternalListModelChanged();
    void outputInternalListModelChanged();
    // Emitted by the destructor before anything of the base is torn down.
    void aboutToBeDestroyed(Gear* gear);

  public slots:
    // Learn commands of the window's learn buttons.
    virtual void onMidiLearnButton(QString action) = 0;
    virtual void onMidiLearnButtonCancel(QString action) = 0;
    virtual void onMidiLearnButtonClear(QString action) = 0;

  protected:
    // The concrete gear creates its options in initialize() and deletes them in its destructor. Announces the output
    // list models that changed with them.
    void setOptions(GearOptions* options);

    // A learn button of the window (GUI thread): `action` is learned from the controllers' next message, its learn
    // is cancelled, or its bindings in the controllers' `section` are cleared. Nothing without options.
    enum class LearnCommand
    {
        Start,
        Cancel,
        Clear
    };
    void runLearnCommand(LearnCommand command, int action, int section);
    // What a finished learn of the touch sensor, the scratch wheel or the wheel's resolution found (the touch
    // message, the wheel mode, the step count), shown by the window; handed to the GUI thread. False for any other
    // action. Any thread.
    bool showLearnedWheelSetting(const os::mapping::LearnRecord& record);
    // ACTION_MAXIMIZE (GUI thread): the window comes to the front and is maximised, or restored when it was.
    void raiseAndToggleMaximized();

  private:
    GearOptions* options_ = nullptr;
    GearFactory* factory_ = nullptr;
    GearWindow* window_ = nullptr;
    QString name_;
    int wheelResolution_ = 0;
    QString wheelMode_;
    QString loopWheelMode_;
    int typeIndex_ = 0;
    QString pendingRoutingText_;
    QString uuid_;
};
