#pragma once

#include <QMetaType>
#include <QString>

// The kind of workspace module a gear is. Shared by the whole UI as a plain int: stored files and QML carry the
// number, and any int may arrive (a value outside 0 to 4 names no module).
enum GearType : int
{
    GEARTYPE_DUMMY = 0,   // no module
    GEARTYPE_PLAYER = 1,  // deck
    GEARTYPE_MIXER = 2,   // mixer
    GEARTYPE_BROWSER = 3, // library browser
    GEARTYPE_EFFECTS = 4, // effects unit
};
Q_DECLARE_METATYPE(GearType)

// The texts of a gear type. Pure; a type outside 0 to 4 gives an empty text.
// Settings name: "GearTypeDummy", "GearTypePlayer", "GearTypeMixer", "GearTypeBrowser", "GearTypeEffects".
[[nodiscard]] QString gearTypeSettingsName(GearType type);
// Display name: "Dummy", "Player", "Mixer", "Browser", "Effects".
[[nodiscard]] QString gearTypeDisplayName(GearType type);
// Folder of the gear icon: empty for the dummy, "player", "mixer", "library", "fx".
[[nodiscard]] QString gearTypeFolderName(GearType type);

// The controller-mapping section (submap type) under which a gear's bindings are stored: player 1, mixer 3,
// browser 2, effects unit 4; the dummy and any other value 0. Mixer and browser swap places on purpose: stored
// mappings use these numbers.
[[nodiscard]] int toMappingSection(GearType type);

// The settings group of a gear and of its window: the settings name, "_" and the decimal type index
// ("GearTypeMixer_1" for the second mixer; "_7" for index 7 of a type without a name).
[[nodiscard]] QString gearSettingsGroup(GearType type, int typeIndex);
