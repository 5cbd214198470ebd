/*
 * Maps a role number to one display value of a gear, without keeping any state.
 */
#include "mixer/GearRowValues.h"

#include "workspace/Gear.h"
#include "workspace/GearWindow.h"

#include <QColor>

namespace
{

// 35 is left out: the crossfader's selection model uses it for its selected flag and answers it
// before calling gearRowValue.
constexpr int kRoleName = 33;
constexpr int kRoleColor = 34;
constexpr int kRoleIcon = 36;
constexpr int kRoleNumber = 37;

} // namespace

QVariant gearRowValue(const Gear& gear, int role)
{
    switch (role) {
    case kRoleName:
        return gear.name();
    case kRoleColor: {
        const GearWindow* window = gear.window();
        return window != nullptr ? window->color() : QColor(Qt::transparent);
    }
    case kRoleIcon:
        return gear.iconUrl();
    case kRoleNumber:
        return gear.typeIndex() + 1;
    default:
        return QVariant();
    }
}
