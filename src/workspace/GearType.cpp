/*
 * Answers questions about a gear type from one constant table of texts and mapping numbers. The
 * accessors all go through the same range check, so an unknown type gives an empty text or 0
 * instead of a read past the table.
 */
#include "workspace/GearType.h"

#include <iterator>

namespace
{

struct GearTypeTexts
{
    const char* settingsName;
    const char* displayName;
    const char* folderName;
    int mappingSection;
};

// Indexed by the gear type.
constexpr GearTypeTexts kTexts[] = {
    {"GearTypeDummy", "Dummy", "", 0},       {"GearTypePlayer", "Player", "player", 1},
    {"GearTypeMixer", "Mixer", "mixer", 3},  {"GearTypeBrowser", "Browser", "library", 2},
    {"GearTypeEffects", "Effects", "fx", 4},
};

// The row stays valid for the whole run, as the table is static; callers must test for null.
const GearTypeTexts* textsOf(GearType type)
{
    const int value = static_cast<int>(type);
    // The table has five rows, so 4 is the last value accepted and 5 or -1 gives null.
    if (value < 0 || value >= static_cast<int>(std::size(kTexts)))
        return nullptr;
    return &kTexts[value];
}

} // namespace

QString gearTypeSettingsName(GearType type)
{
    const GearTypeTexts* texts = textsOf(type);
    return texts != nullptr ? QString::fromLatin1(texts->settingsName) : QString();
}

QString gearTypeDisplayName(GearType type)
{
    const GearTypeTexts* texts = textsOf(type);
    return texts != nullptr ? QString::fromLatin1(texts->displayName) : QString();
}

QString gearTypeFolderName(GearType type)
{
    const GearTypeTexts* texts = textsOf(type);
    return texts != nullptr ? QString::fromLatin1(texts->folderName) : QString();
}

// The dummy's own row holds 0 too, so a caller can't tell it from an unknown type.
int toMappingSection(GearType type)
{
    const GearTypeTexts* texts = textsOf(type);
    return texts != nullptr ? texts->mappingSection : 0;
}

QString gearSettingsGroup(GearType type, int typeIndex)
{
    return gearTypeSettingsName(type) + QLatin1Char('_') + QString::number(typeIndex);
}
