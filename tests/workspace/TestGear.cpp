/*
 * Implements the journalling test gear, whose entries pair an action with the gear's settings
 * group, and installs its makers on a factory.
 */
#include "TestGear.h"

#include "workspace/GearModel.h"

#include <QSettings>

namespace kestro::test
{

void TestGear::note(const QString& what)
{
    if (journal_ != nullptr)
        journal_->append(what + QLatin1Char(' ') + gearSettingsGroup(type_, typeIndex()));
}

// Writes into the gear's settings group, with the window the gear still had while saving.
void TestGear::saveSettings()
{
    note(window() == nullptr ? QStringLiteral("save") : QStringLiteral("save-with-window"));
    QSettings settings;
    settings.setValue(settingsGroupName() + QStringLiteral("/saved"), true);
}

void TestGear::initialize()
{
    ++initializeCount;
    // The row is taken at this moment to show whether the gear was already in the model; without a
    // factory it stays -1.
    rowAtInitialize = factory() != nullptr ? factory()->model()->indexOf(this) : -1;
    note(QStringLiteral("initialize"));
}

void addTestGearMakers(GearFactory& factory, QStringList* journal)
{
    for (GearType type : {GEARTYPE_PLAYER, GEARTYPE_MIXER, GEARTYPE_BROWSER, GEARTYPE_EFFECTS}) {
        // Type and journal pointer are captured by value, because the maker outlives the loop.
        factory.setGearMaker(type, [type, journal](int typeIndex, GearFactory* owner, QQmlContext*) {
            return new TestGear(type, typeIndex, owner, journal);
        });
    }
}

} // namespace kestro::test
