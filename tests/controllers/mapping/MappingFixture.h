/*
 * Holds one mapping as XML text inside the program, so a test can parse it without a file beside
 * the binary. Complete entries stand next to ones that leave attributes out, so the same text
 * exercises both the values read and the defaults used when one is absent. Because the constant is
 * inline, several test sources can include the header and share one definition.
 */
#pragma once

// A mapping made by the project with every binding kind, light mode and animation the file format knows.

#include <string>

namespace kestro::test
{

// The raw string opens right in front of the XML declaration, since a declaration is valid only at
// the very start of a document; a line break there would make the text malformed. Everything up to
// the closing bracket and quote is data, so a C++ comment added inside would become part of the
// XML. A reader meets eval as linear, Static and absent, loop as false and TRUE, and invalue as
// one number, a range and absent.
inline const char* const kFullMapping = R"(<?xml version="1.0" encoding="UTF-8"?>
<mapping name="Every kind">
  <reset command="11" channel="1" note="0" value="0"/>
  <valueanimation name="FADE" loop="false">
    <key value="0" time="0" eval="linear"/>
    <key value="127" time="400" eval="Static"/>
    <key value="64" time="800"/>
  </valueanimation>
  <valueanimation name="PULSE" loop="TRUE">
    <key value="127" time="0"/>
    <key value="0" time="100"/>
  </valueanimation>
  <submap name="Deck A" type="MAPSUBMAP_PLAYER" typeindex="0">
    <control name="play" command="9" channel="1" note="36" layer="0" buttontype="push" target="ACTION_PLAY"/>
    <control command="9" channel="1" note="37" layer="0" buttontype="toggle" target="ACTION_CUE"/>
    <control ddcommand="9" ddchannel="1" ddnote="38" ddlayer="0" ddvalue="127"
             ducommand="8" duchannel="1" dunote="38" dulayer="0" duvalue="0"
             udcommand="9" udchannel="1" udnote="38" udlayer="0" udvalue="127"
             uucommand="8" uuchannel="1" uunote="38" uulayer="0" uuvalue="0"
             buttontype="custom" target="ACTION_SYNC"/>
    <control ddcommand="11" ddchannel="1" ddnote="20" ddlayer="1" ddvalue="64"
             udcommand="11" udchannel="1" udnote="20" udlayer="1" udvalue="10" buttontype="custom" target="ACTION_LOOP"/>
    <control name="volume" command="11" channel="1" note="7" layer="0" from="10" to="100" min="5" max="120"
             reverse="true" smoothing="3" target="ACTION_PITCH"/>
    <control command="11" channel="2" note="1" layer="0" lcommand="11" lchannel="2" lnote="33" llayer="0"
             target="ACTION_SCRATCHWHEEL"/>
    <control command="14" channel="3" note="0" layer="0" target="ACTION_PITCHBEND_INC"/>
    <control command="11" channel="1" note="16" layer="0" mode="WHEELMODE_3F41" steps="4" ticks="2" loop="true"
             target="ACTION_BENDWHEEL"/>
    <control command="12" channel="4" note="0" layer="2" mode="WHEELMODE_NOMODE" target="ACTION_SEEKWHEEL"/>
    <light inaction="ACTION_DECK_PLAYING" invalue="0" action="ACTION_PLAY" value="BLINK" nmvalue="127"/>
    <light inaction="ACTION_DECK_EMPTY" action="ACTION_PLAY" value="0"/>
    <light incommand="11" inchannel="1" innote="7" inlayer="0" invalue="10-60" command="11" channel="1" note="7"
           layer="0" value="DIRECT" nmvalue="PULSE"/>
    <light inaction="ACTION_PITCH" invalue="0-127" command="9" channel="1" note="50" layer="0" value="0-63"/>
    <light inaction="ACTION_DECK_SYNCING" action="ACTION_SYNC"/>
    <light inaction="ACTION_DECK_CAN_SET_CUE" invalue="127" action="ACTION_CUE" value="FADE" nmvalue="5"/>
  </submap>
  <submap type="MAPSUBMAP_MIXER" typeindex="1">
    <control command="11" channel="5" note="3" layer="0" target="ACTION_CROSSFADER"/>
  </submap>
</mapping>
)";

} // namespace kestro::test
