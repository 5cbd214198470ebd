/*
 * Serves the bindings of one submap as a table from copies it holds, so a cell can be read without
 * locking the mapping. Each row is a message to show and, at the same index, the whole control to
 * write back. An edit changes both copies, announces the cell and then hands the control to the
 * mapping, whose changed callback has the rows read anew. That callback may come on another
 * thread, but the reload runs on the model's own thread.
 */
#include "mappingeditor/BindInTableModel.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapControlEntry.h"
#include "controllers/mapping/MapSubmap.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapping.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>

using os::mapping::Control;
using os::mapping::MidiLayeredMessage;

namespace
{

// The order must match headerLabels_, and setData takes LayerColumn to NoteColumn as one unbroken
// run of editable columns. BindingTable counts on five columns as well.
enum Column
{
    ActionColumn = 0,
    LayerColumn,
    CommandColumn,
    ChannelColumn,
    NoteColumn,
    ColumnCount
};

QString actionText(int action)
{
    return QString::fromUtf8(os::mapping::actionName(action).c_str());
}

// Writes one field into every message the binding is made of, so a button's press and release (or a control
// change's two halves) stay one physical control.
void applyField(Control& control, int column, int value)
{
    std::vector<MidiLayeredMessage*> messages;
    int kind = 0;
    int buttonType = 0;
    control.bindingKind(kind, buttonType);
    if (kind == Control::KIND_BUTTON) {
        auto& b = control.buttonPart();
        messages = {&b.downDown, &b.downUp, &b.upDown, &b.upUp};
    } else {
        auto& cc = control.controlChangePart();
        messages = {&cc.msb, &cc.lsb};
    }
    // Index 1 is the second half only for a control change; for a button it is downUp, which takes
    // the value as it is. Note 7 gives 7 and 39 for a control change, but 7 throughout for a
    // button.
    const bool lsb = kind != Control::KIND_BUTTON;
    for (size_t i = 0; i < messages.size(); ++i) {
        MidiLayeredMessage* m = messages[i];
        // The first message is written even when empty. A later empty one stays untouched, so a
        // binding without a second half does not gain one.
        if (m->isEmpty() && i > 0)
            continue;
        switch (column) {
        case LayerColumn:
            m->layer = value;
            break;
        case CommandColumn:
            m->command = value;
            break;
        case ChannelColumn:
            m->channel = value;
            break;
        case NoteColumn:
            // The least significant half of a 14-bit control change sits 32 controllers above.
            m->note = lsb && i == 1 ? value + 32 : value;
            break;
        default:
            break;
        }
    }
}

} // namespace

BindInTableModel::BindInTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{}

BindInTableModel::BindInTableModel(QObject* parent, os::mapping::Mapping* mapping, int submapType, int typeIndex)
    : QAbstractTableModel(parent)
    , mapping_(mapping)
    , submapType_(submapType)
    , typeIndex_(typeIndex)
{
    if (mapping_ != nullptr) {
        // A model reset has to happen on the thread its views live on, hence the queued call from
        // elsewhere. With this object as its context, a queued reload is dropped if the model is
        // destroyed first.
        callbackId_ = mapping_->addChangedCallback([this]() {
            if (QThread::currentThread() == thread())
                reload();
            else
                QMetaObject::invokeMethod(
                    this, [this]() { reload(); }, Qt::QueuedConnection);
        });
    }
    // No view can be attached during construction, so the rows are filled without a model reset.
    fillRows();
    headerLabels_ = {QStringLiteral("Action"), QStringLiteral("Layer"), QStringLiteral("Command"),
                     QStringLiteral("Channel"), QStringLiteral("Note")};
}

// The callback captures this object, so it must be gone before the object is. The mapping
// therefore has to outlive the model.
BindInTableModel::~BindInTableModel()
{
    if (mapping_ != nullptr && callbackId_ >= 0)
        mapping_->removeChangedCallback(callbackId_);
}

// Cuts the first 7 characters by count, without checking what they are, then splits off the
// trailing digits: "HOTCUE_JUMP12" has 2 of them and becomes "HOTCUE_JUMP 12", then "HOTCUE JUMP
// 12". A text of 7 characters or fewer gives an empty name.
QString BindInTableModel::displayName(const QString& text)
{
    QString name = text.mid(7);
    int digits = 0;
    while (digits < name.size() && name.at(name.size() - 1 - digits).isDigit())
        ++digits;
    if (digits > 0)
        name.insert(name.size() - digits, QLatin1Char(' '));
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return name;
}

QHash<int, QByteArray> BindInTableModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert(ValueRole, "value");
    names.insert(ValueListRole, "valuelist");
    return names;
}

// Both vectors get one entry per control in the same pass, which keeps their indexes equal;
// setData relies on that. Without a mapping the table is empty.
void BindInTableModel::fillRows()
{
    rows_.clear();
    controls_.clear();
    if (mapping_ == nullptr)
        return;
    std::lock_guard guard(*mapping_);
    for (const auto& submap : mapping_->submaps()) {
        if (submap->type() != submapType_ || submap->typeIndex() != typeIndex_)
            continue;
        for (const auto& entry : submap->controls()) {
            rows_.push_back(entry->control.message());
            controls_.push_back(entry->control);
        }
    }
}

void BindInTableModel::reload()
{
    beginResetModel();
    fillRows();
    endResetModel();
}

int BindInTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BindInTableModel::columnCount(const QModelIndex& /*parent*/) const
{
    return ColumnCount;
}

QVariant BindInTableModel::data(const QModelIndex& index, int role) const
{
    // Answered before the index is checked, because the list depends on the submap type alone. The
    // end id is not part of the range.
    if (role == ValueListRole) {
        QStringList actions;
        const int first = os::mapping::submapActionFirst(submapType_);
        const int end = os::mapping::submapActionEnd(submapType_);
        for (int id = first; id < end; ++id)
            actions.append(actionText(id));
        return actions;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != ValueRole)
        return {};
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size())
        return {};
    const auto& row = rows_[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case ActionColumn:
        // The edit and value roles give the full action name, while the display role gives the
        // shortened one.
        return role == Qt::DisplayRole ? displayName(actionText(row.action)) : actionText(row.action);
    case LayerColumn:
        return row.layer;
    case CommandColumn:
        return row.command;
    case ChannelColumn:
        return row.channel;
    case NoteColumn:
        return row.note;
    default:
        return {};
    }
}

bool BindInTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    qDebug() << "setData" << index << value << role;
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size())
        return false;
    if (role != Qt::DisplayRole && role != ValueRole)
        return false;
    const int column = index.column();
    if (column < LayerColumn || column > NoteColumn)
        return false;
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok)
        return false;
    const size_t row = static_cast<size_t>(index.row());
    auto& message = rows_[row];
    (column == LayerColumn     ? message.layer
     : column == CommandColumn ? message.command
     : column == ChannelColumn ? message.channel
                               : message.note) = number;
    // A separate copy is edited and passed on, because replaceControl can lead to a reload during
    // the call, which refills controls_.
    Control edited = controls_[row];
    applyField(edited, column, number);
    controls_[row] = edited;
    emit dataChanged(index, index);
    // The mapping's change comes back as a reload, which shows the binding as stored.
    if (mapping_ != nullptr)
        mapping_->replaceControl(edited, submapType_, typeIndex_);
    return false;
}

// A row or column outside the table makes index() return an invalid index, which the overload
// above refuses.
void BindInTableModel::setData(int rowP, int columnP, const QVariant& valueP, int roleP)
{
    qDebug() << QStringLiteral("Setting data: %1,%2 %3 (%4)").arg(rowP).arg(columnP).arg(valueP.toString()).arg(roleP);
    setData(index(rowP, columnP), valueP, roleP);
}

void BindInTableModel::setData(int rowP, int columnP, const QVariant& valueP)
{
    setData(rowP, columnP, valueP, Qt::EditRole);
}

QVariant BindInTableModel::data(int rowP, int columnP, int roleP)
{
    return data(index(rowP, columnP), roleP);
}

// Takes no row out itself; the table follows through the mapping's changed callback.
void BindInTableModel::remove(int rowP)
{
    qDebug() << QStringLiteral("remove %1").arg(rowP);
    if (mapping_ == nullptr || rowP < 0 || static_cast<size_t>(rowP) >= rows_.size())
        return;
    mapping_->removeAction(rows_[static_cast<size_t>(rowP)].action, submapType_, typeIndex_);
}

void BindInTableModel::add()
{
    qDebug() << "Add";
}

QVariant BindInTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A model built without a mapping has no labels and falls through to the base class, which
    // numbers the sections.
    if (role == Qt::DisplayRole && section >= 0 && section < headerLabels_.size())
        return headerLabels_.at(section);
    if (role == Qt::TextAlignmentRole)
        return 1;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags BindInTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // Leaves the action column read-only, in step with the column check in setData.
    if (index.isValid() && index.column() != ActionColumn)
        result |= Qt::ItemIsEditable;
    return result;
}
