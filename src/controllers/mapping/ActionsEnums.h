#pragma once

#include <QObject>

// Moc reads each included file once per header: keep it away from Actions.h so that it sees ActionTable.def below.
#ifndef Q_MOC_RUN
#include "controllers/mapping/Actions.h"
#endif

// Publishes the controller vocabulary to QML, where both enums are read as properties of the type name
// (ActionsEnums.ACTION_PLAY, ActionsEnums.ACTIONTYPE_WHEEL). No members and no behaviour of its own; the
// application frame registers it under the import "IXO" 1.0 as "ActionsEnums". Names and values are those of
// os::mapping::ActionType and os::mapping::Actions, taken from the same table.
class ActionsEnums : public QObject
{
    Q_OBJECT

  public:
    explicit ActionsEnums(QObject* parent = nullptr)
        : QObject(parent)
    {}

    enum ActionType
    {
        ACTIONTYPE_NONE = os::mapping::ACTIONTYPE_NONE,
        ACTIONTYPE_BUTTON = os::mapping::ACTIONTYPE_BUTTON,
        ACTIONTYPE_SLIDER = os::mapping::ACTIONTYPE_SLIDER,
        ACTIONTYPE_WHEEL = os::mapping::ACTIONTYPE_WHEEL,
        ACTIONTYPE_KNOB = os::mapping::ACTIONTYPE_KNOB,
    };
    Q_ENUM(ActionType)

    enum Actions
    {
#define KESTRO_ACTION(name, id, text, type, toggle) name = id,
#include "controllers/mapping/ActionTable.def"
#undef KESTRO_ACTION
    };
    Q_ENUM(Actions)
};
