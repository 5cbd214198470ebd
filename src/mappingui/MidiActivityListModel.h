#pragma once

#include "controllers/mapping/MidiMessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QTimer>

#include <atomic>

// The most recent controller messages for the top bar (QML context property "midiActivityModel"), oldest first: each
// message a mapping turned into an action (or a layer switch, command 31, shown red), at most `messageCount` rows.
// Growing the list announces each inserted row; once it is full an insert shifts the rows, and the views learn of it
// from a change report at most every 50 ms.
//
// Roles: 33 "command", 34 "channel", 35 "note", 36 "value", 37 "layer", 38 "action" (the action's name without
// "ACTION_"), 39 "messagecolor".
//
// GUI thread.
class MidiActivityListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int messageCount READ getMessageCount WRITE setMessageCount NOTIFY messageCountChanged)

  public:
    static constexpr int kUpdateIntervalMs = 50;

    explicit MidiActivityListModel(QObject* parent = nullptr);
    ~MidiActivityListModel() override;
    MidiActivityListModel(const MidiActivityListModel&) = delete;
    MidiActivityListModel& operator=(const MidiActivityListModel&) = delete;

    void insert(const os::mapping::MidiLayeredActionMessage& message);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // Changes nothing; reports the row changed and returns true.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  signals:
    void messageCountChanged();

  public slots:
    [[nodiscard]] int getMessageCount() const { return limit_; }
    // Keeps the newest rows within the new limit (a negative limit counts as 0); the rows that go are announced as
    // removed, the rest as changed.
    void setMessageCount(int messageCountP);
    void updateTimerFired();

  private:
    QTimer* timer_;
    std::atomic<int> pending_{0};
    QList<os::mapping::MidiLayeredActionMessage> rows_;
    int limit_ = 10;
};
