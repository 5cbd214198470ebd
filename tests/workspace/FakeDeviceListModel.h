#pragma once

// A device list for the gear options tests: rows of named controllers that are connected or not and have a mapping
// list or not, a selection that follows the rules of the real list, and a journal of every forwarded call.

#include "mappingui/DeviceListModelIf.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace kestro::test
{

class FakeDeviceListModel : public DeviceListModelIf
{
  public:
    struct Row
    {
        QString name;
        bool connected = true;
        bool mapped = true;
        bool selected = false;
    };

    explicit FakeDeviceListModel(std::vector<Row> rows, QStringList* journal = nullptr)
        : rows_(std::move(rows))
        , journal_(journal)
    {}

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    // Deselects the rows not named, then selects each pair's row (by index when it carries the name, else the first
    // row of the name; a present controller only).
    void restoreSelection(const QList<int>& indices, const QStringList& names) override;
    // Every row.
    void collectSelection(QList<int>& indices, QStringList& names, QList<bool>& selected) const override;
    // Rows that are connected and mapped.
    void listMappedDevices(QList<int>& indices, QStringList& names) const override;
    [[nodiscard]] bool isDeviceEnabled(const QString& name) const override;
    [[nodiscard]] QStringList rowNames() const override;

    // Each writes "<operation> <arguments separated by blanks>" into the journal.
    void sendActionLight(int action, int value) override;
    void setToggleState(int action, int section, int typeIndex, bool on) override;
    void visitActionMessages(int action, int value, int section, int typeIndex) override;
    void notifyMappers() override;
    void addActionState(int action) override;
    void removeActionState(int action, int section, int typeIndex) override;
    void removeActionStates(int action) override;
    void removeAllActionStates() override;
    void removeActionBindings(int action, int section, int typeIndex) override;
    void refreshMidiLearnStates() override;
    // Writes "assignmentsForAction <name>" and answers the controls stored under the name in `assignments`.
    [[nodiscard]] QList<os::mapping::Control> assignmentsForAction(const QString& actionName) override;

    // Changes a row's selection as the user would, and announces it.
    void select(int row, bool selected);
    [[nodiscard]] QStringList selectedNames() const;
    [[nodiscard]] int restoreCount() const { return restoreCount_; }

    // What assignmentsForAction answers, by action name.
    QHash<QString, QList<os::mapping::Control>> assignments;

  private:
    void note(const QString& call) const;

    std::vector<Row> rows_;
    QStringList* journal_;
    int restoreCount_ = 0;
};

// A gear's options whose controller list has no rows and writes its calls into `journal` (none when null).
inline DeviceListModelMaker recordingDeviceList(QStringList* journal)
{
    return [journal](MidilearnStateCallbackIf*, os::mapping::ActionCallbackIf*, os::mapping::LearningStatusCallbackIf*,
                     int, int) -> DeviceListModelIf* { return new FakeDeviceListModel({}, journal); };
}

} // namespace kestro::test
