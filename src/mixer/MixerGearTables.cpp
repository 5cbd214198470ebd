// The mixer gear's two tables: controller actions to mixer controls (and back), and the panels' learn ids to
// action texts.

#include "mixer/MixerEffectParameter.h"
#include "mixer/MixerGear.h"

#include <iterator>

namespace
{

using P = MixerEffectParameter;

// A run of action ids that all reach one parameter; a run of 16 reaches channels 0..15, a single id channel 0
// (or, for the band faders, consecutive parameters).
struct Row
{
    int first;
    int last;
    int type;
    int parameter; // of the first id
    int kind;
    bool perChannel; // false: id - first counts parameters instead of channels
};

// The id ranges do not overlap, so an id matches at most one row. Ids in the gaps, such as 175 to
// 179 and 184 to 189, have no row and decode to an invalid address. Both lookups below use this
// table, so a changed row changes both directions together.
constexpr Row kRows[] = {
    {172, 172, MixerEffect::EffectHeadphones, 2, P::TypeLeftAlignedKnob, false},
    {173, 173, MixerEffect::EffectHeadphones, 1, P::TypeCenterAlignedKnob, false},
    {174, 174, MixerEffect::EffectCrossfader, 1, P::TypeHorizontalSlider, false},
    {180, 182, MixerEffect::EffectFrequencyMix, 1, P::TypeHorizontalSlider, false},
    {183, 183, MixerEffect::EffectVolumeGain, 3, P::TypeLeftAlignedKnob, false},
    {190, 205, MixerEffect::EffectEq, 5, P::TypeToggleButton, true},
    {206, 221, MixerEffect::EffectEq, 4, P::TypeToggleButton, true},
    {222, 237, MixerEffect::EffectEq, 3, P::TypeToggleButton, true},
    {238, 253, MixerEffect::EffectEq, 2, P::TypeCenterAlignedKnob, true},
    {254, 269, MixerEffect::EffectEq, 1, P::TypeCenterAlignedKnob, true},
    {270, 285, MixerEffect::EffectEq, 0, P::TypeCenterAlignedKnob, true},
    {286, 301, MixerEffect::EffectFilter, 0, P::TypeLeftAlignedKnob, true},
    {302, 317, MixerEffect::EffectVolumeGain, 2, P::TypeToggleButton, true},
    {318, 333, MixerEffect::EffectVolumeGain, 1, P::TypeLeftAlignedKnob, true},
    {334, 349, MixerEffect::EffectVolumeGain, 0, P::TypeVerticalSlider, true},
    {350, 365, MixerEffect::EffectHeadphones, 0, P::TypeToggleButton, true},
};

// Maps the start of a learn id to the start of an action text. With numbered set, the strip number
// is appended to the action, counted from 1.
struct LearnPrefix
{
    const char* prefix;
    const char* action;
    bool numbered;
};

// Tested in this order; the first prefix that matches wins.
constexpr LearnPrefix kLearnPrefixes[] = {
    {"MIDI_LEARN_KNOB_HIGH", "ACTION_EQ_HIGH", true},
    {"MIDI_LEARN_KNOB_FUNCTION_HIGH", "ACTION_EQ_KILL_HIGH", true},
    {"MIDI_LEARN_KNOB_MID", "ACTION_EQ_MID", true},
    {"MIDI_LEARN_KNOB_FUNCTION_MID", "ACTION_EQ_KILL_MID", true},
    {"MIDI_LEARN_KNOB_LOW", "ACTION_EQ_LOW", true},
    {"MIDI_LEARN_KNOB_FUNCTION_LOW", "ACTION_EQ_KILL_LOW", true},
    {"MIDI_LEARN_KNOB_FILTER", "ACTION_FILTER", true},
    {"MIDI_LEARN_SLIDER_Volume", "ACTION_VOLUME", true},
    {"MIDI_LEARN_KNOB_GAIN", "ACTION_GAIN", true},
    {"MIDI_LEARN_KNOB_HEADPHONE_VOLUME", "ACTION_HEADPHONE_VOLUME", false},
    {"MIDI_LEARN_KNOB_HEADPHONE_MIX", "ACTION_HEADPHONE_MIX", false},
    {"MIDI_LEARN_BUTTON_AUTOGAIN", "ACTION_AUTOGAIN", true},
    {"MIDI_LEARN_KNOB_HEADPHONE_CUE", "ACTION_HEADPHONE_CUE", true},
    {"MIDI_LEARN_SLIDER_MASTERVOLUME", "ACTION_MASTERVOLUME", false},
    {"MIDI_LEARN_SLIDER_CROSSFADER", "ACTION_CROSSFADER", false},
    {"MIDI_LEARN_CROSSDROP_LEFT", "ACTION_CROSSDROP_LEFT", false},
    {"MIDI_LEARN_CROSSDROP_RIGHT", "ACTION_CROSSDROP_RIGHT", false},
    {"MIDI_LEARN_CROSSDROP_INC", "ACTION_CROSSDROP_INC", false},
    {"MIDI_LEARN_CROSSDROP_DEC", "ACTION_CROSSDROP_DEC", false},
    {"MIDI_LEARN_CROSSDROP_SELECT", "ACTION_CROSSDROP_SELECT", false},
    {"MIDI_LEARN_CROSS_MIX1", "ACTION_CROSS_MIX1", false},
    {"MIDI_LEARN_CROSS_MIX2", "ACTION_CROSS_MIX2", false},
    {"MIDI_LEARN_CROSS_MIX3", "ACTION_CROSS_MIX3", false},
    {"MIDI_LEARN_FREQ_LEFT", "ACTION_FREQ_LEFT", false},
    {"MIDI_LEARN_FREQ_RIGHT", "ACTION_FREQ_RIGHT", false},
    {"MIDI_LEARN_FREQ_INC", "ACTION_FREQ_INC", false},
    {"MIDI_LEARN_FREQ_DEC", "ACTION_FREQ_DEC", false},
    {"MIDI_LEARN_FREQ_SELECT", "ACTION_FREQ_SELECT", false},
    {"MIDI_LEARN_FREQ_MIDDLE", "ACTION_FREQ_MIDDLE", false},
};

} // namespace

// Finds the row whose range holds the id and splits the distance from its first id into a channel
// or a parameter step. An id outside the table gives a default address, whose type of -1 makes
// valid() false.
MixerGear::ControlAddress MixerGear::parameterForAction(int action)
{
    for (const Row& row : kRows) {
        if (action < row.first || action > row.last)
            continue;
        const int offset = action - row.first;
        ControlAddress address;
        address.type = row.type;
        address.kind = row.kind;
        // Action 240 lies 2 past 238, so it is EQ parameter 2 on channel 2. Action 181 lies 1 past
        // 180 in a row that counts parameters, so it is Frequency Mix parameter 2 on channel 0.
        address.parameter = row.perChannel ? row.parameter : row.parameter + offset;
        address.channel = row.perChannel ? offset : 0;
        return address;
    }
    return {};
}

// The inverse search: EQ parameter 5 on channel 3 gives 190 + 3 = 193. A channel below 0 or above
// 15 fits no per-channel row and ends in 0.
int MixerGear::actionForParameter(int type, int parameter, int channel)
{
    for (const Row& row : kRows) {
        if (row.type != type)
            continue;
        if (row.perChannel) {
            if (row.parameter == parameter && channel >= 0 && channel <= row.last - row.first)
                return row.first + channel;
        } else if (parameter >= row.parameter && parameter - row.parameter <= row.last - row.first) {
            // The channel is ignored here, since these rows have one control for the whole mixer:
            // Frequency Mix parameter 3 gives 180 + 3 - 1 = 182 for any channel.
            return row.first + parameter - row.parameter;
        }
    }
    return 0;
}

// Learn ids count strips from 0 and action texts from 1: MIDI_LEARN_KNOB_HIGH_3 becomes
// ACTION_EQ_HIGH4. The prefix comparison is case-sensitive, so the mixed case of "Volume" in the
// table matters.
QString MixerGear::midiLearnActionTable(const QString& learnId)
{
    if (learnId.isEmpty())
        return learnId;
    const qsizetype cut = learnId.lastIndexOf(QLatin1Char('_'));
    bool isNumber = false;
    const int number = cut >= 0 ? learnId.mid(cut + 1).toInt(&isNumber, 10) : 0;
    // A last part that is no number counts as 0, so a numbered control without a suffix means the
    // first strip: MIDI_LEARN_KNOB_HIGH becomes ACTION_EQ_HIGH1.
    const int n = (isNumber ? number : 0) + 1;
    for (const LearnPrefix& each : kLearnPrefixes) {
        if (!learnId.startsWith(QLatin1String(each.prefix)))
            continue;
        QString action = QLatin1String(each.action);
        if (each.numbered)
            action += QString::number(n);
        return action;
    }
    return learnId;
}
