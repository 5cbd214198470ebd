#pragma once

#include <QStringList>

// What the mixer's engine model needs of the gear that owns it: the strip order stored with the layout, and a way
// out to the controllers' lights. The mixer gear implements it; tests record through it.
class MixerGearLink
{
  public:
    virtual ~MixerGearLink() = default;
    // The gear uuids of the stored strip order; empty when none is stored.
    [[nodiscard]] virtual QStringList savedSignalOrder() const = 0;
    // A meter light: the action id and a level 0..1.
    virtual void sendActionLevel(int action, double level) = 0;
};
