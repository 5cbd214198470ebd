#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/MapperCallbacks.h"
#include "controllers/mapping/MidiMessage.h"
#include "mappingeditor/ControlLayerModelCallbackIf.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariant>

#include <mutex>
#include <vector>

class CurrentAssignmentModel;

namespace os::mapping
{
class DeviceDefinition;
class LearnRecord;
class Mapper;
} // namespace os::mapping

// The map messages of one modifier input: the controller messages its layer applies to.
class ControlRangeListModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    enum ControlRangeListRoles
    {
        NameRole = Qt::UserRole + 1,
        ChannelRole,
        NoteRole,
        CommandRole
    };
    Q_ENUM(ControlRangeListRoles)

    explicit ControlRangeListModel(QObject* parent = nullptr);
    ControlRangeListModel(QObject* parent, os::mapping::DeviceDefinition* definition, int inputIndex);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setInputIndex(int index) { inputIndex_ = index; }
    [[nodiscard]] int inputIndex() const { return inputIndex_; }
    [[nodiscard]] bool expanded() const { return expanded_; }
    void setExpanded(bool expanded) { expanded_ = expanded; }
    [[nodiscard]] bool learning() const { return learning_; }
    void setLearning(bool learning) { learning_ = learning; }
    // Reloads the views (after the definition changed underneath).
    void reload();

  public slots:
    // Changes nothing: reloads the views.
    void setData(int rowP, const QVariant& valueP, int roleP);
    // Removes the map message and marks the definition changed.
    void remove(int rowP);

  private:
    os::mapping::DeviceDefinition* definition_ = nullptr;
    int inputIndex_ = 0;
    bool expanded_ = false;
    bool learning_ = false;
};

// The switch controls of one modifier input.
class ControlModifierListModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    enum ControlModifierListRoles
    {
        NameRole = Qt::UserRole + 1,
        ChannelRole,
        NoteRole,
        CommandRole
    };
    Q_ENUM(ControlModifierListRoles)

    explicit ControlModifierListModel(QObject* parent = nullptr);
    ControlModifierListModel(QObject* parent, os::mapping::DeviceDefinition* definition, int inputIndex);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  public slots:
    // Removes the switch control, recomputes the input's state count and marks the definition changed.
    void remove(int rowP);

  private:
    os::mapping::DeviceDefinition* definition_ = nullptr;
    int inputIndex_ = 0;
};

// The hardware modifier inputs (layers) of the device definition that belongs to a mapping, one row per input, with
// each input's map messages and switch controls, and MIDI learn of both through the device's Mapper.
//
// Threads: GUI thread, except onLearningStatus, which the Mapper calls on the device thread; it only re-arms the
// learn and posts the learned control to the GUI thread, where it is added under the definition's lock.
class ControlLayerModel : public QAbstractListModel, public os::mapping::LearningStatusCallbackIf
{
    Q_OBJECT

  public:
    enum ControlLayerRoles
    {
        NameRole = Qt::UserRole + 1,
        ExpandedRole,
        RelearnRole,
        ModifierTypeRole,
        ModifierLearnRole,
        ControlRangeLearnRole,
        ControlRangeAllRole
    };
    Q_ENUM(ControlLayerRoles)

    explicit ControlLayerModel(QObject* parent = nullptr);
    ControlLayerModel(QObject* parent, os::mapping::DeviceDefinition* definition,
                      ControlLayerModelCallbackIf* callback);
    ~ControlLayerModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    void onLearningStatus(os::mapping::Mapper* mapper, os::mapping::LearnRecord* record) override;

    [[nodiscard]] bool isConnected() const { return connected_; }
    [[nodiscard]] size_t learnRecordCount();

  signals:
    void controlRemoved(os::mapping::Control control);
    void controlChanged(os::mapping::Control control);
    void sendLight(os::mapping::MidiLayeredMessage message, QString controllerName);

  public slots:
    ControlRangeListModel* controlRangeListModel(int indexP);
    CurrentAssignmentModel* getModifierAssignments(int indexP);
    void setData(int rowP, const QVariant& valueP, int roleP);
    void add(const QString& name);
    void remove(int rowP);
    void removeSwitchControl(CurrentAssignmentModel* modifierAssignmentModel, int indexP);
    void updateControlsForModifierAtIndex(int i);
    void onControlRemoved(os::mapping::Control controlP);
    void onControlChanged(os::mapping::Control controlP);

  private:
    enum class LearnKind
    {
        Range,
        Modifier
    };
    CurrentAssignmentModel* makeAssignmentModel(int inputIndex, QObject* parent);
    [[nodiscard]] QList<os::mapping::Control> switchControls(int inputIndex);
    [[nodiscard]] int rowOfAssignmentModel(const QObject* model) const;
    void startLearning(int row, LearnKind kind);
    void stopLearning(int row, LearnKind kind);
    // GUI thread: adds what a learn captured to the inputs that are learning.
    void addLearnedControl(os::mapping::Control control);

    os::mapping::DeviceDefinition* definition_ = nullptr;
    QList<ControlRangeListModel*> rangeModels_;
    QList<CurrentAssignmentModel*> assignmentModels_;
    QList<bool> modifierLearn_;
    ControlLayerModelCallbackIf* callback_ = nullptr;
    std::mutex recordsMutex_; // the learn records are replaced on the device thread
    std::vector<os::mapping::LearnRecord*> learnRecords_;
    bool connected_ = false;
    bool wasConnected_ = false;
    bool rangeLearning_ = false;
    bool modifierLearning_ = false;
};
