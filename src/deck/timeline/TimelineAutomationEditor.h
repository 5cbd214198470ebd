#pragma once

#include "deck/timeline/TimelineAutomation.h"

#include <cstdint>
#include <functional>

namespace sw::application::automation
{

// The automation editing of one timeline controller: what the pointer is over in a clip's lanes (hover and press),
// what a press there does (create a curve, insert, grab or delete a point, start or reset a handle) and what a drag
// does (move the point with its handles, pull the handle). Every change of a point list is a whole copy committed
// (see TimelineAutomation.h), followed by the effect's markAutomationChanged.
//
// The state names the clip, the effect, a copy of the parameter and the curve; before each use they are checked
// against the clip's chain, so an effect or curve removed meanwhile (an effects-panel toggle, a deleted clip's
// effects) ends the edit instead of being used.
//
// GUI thread only.
class AutomationEditor
{
  public:
    // Hit test of a clip showing lanes, at view pixel (x, y): the lane buttons, then for every effect (chain order)
    // and every parameter (list order) whose lane is drawn, its points, handles and line. On a hit the code
    // (kAddEffectsButton .. kOnHandle) is returned and the edit state names the curve; 0 when nothing is hit (the
    // state is kept).
    // `buttons` gives the lane button drawn under a point (0 for none); without it the buttons are measured by
    // laneButtonAt.
    int hitTest(engine::timeline::TimelineItem& clip, const LaneGeometry& lane, int x, int y,
                const std::function<int(int, int)>& buttons = {});

    // A left press with code `code` (a hit test's code, or 7 for the clip's body) at the pointer's value and source
    // position; returns the code the press ends with: kOnPoint when a point is grabbed (a new curve, an inserted
    // point or a plain press on a point), kOnHandle when a handle is held (Ctrl on a point, or a handle), kDone after
    // Alt deleted a point or reset a handle, otherwise `code` unchanged.
    int press(engine::timeline::TimelineItem& clip, int code, bool alt, bool ctrl, const PointerValue& pointer,
              int64_t sourcePosition, int x, int y);

    // One drag step of mode kOnPoint (move the grabbed point) or kOnHandle (pull the held handle). False when nothing
    // is grabbed (or it went away).
    bool drag(engine::timeline::TimelineItem& clip, int mode, const PointerValue& pointer, int64_t sourcePosition,
              int x);

    // The hover label of the state ("FX: Eq, PARAM: GainLow, VAL: 0.5").
    [[nodiscard]] String label() const;
    // Forgets the grabbed curve (a new press, or the clip went away).
    void clear();

    [[nodiscard]] AutomationCurve* curve() const { return curve_; }
    [[nodiscard]] engine::fx::AudioEffectIf* effect() const { return effect_; }
    [[nodiscard]] const EffectParameter& parameter() const { return parameter_; }
    [[nodiscard]] int pointIndex() const { return pointIndex_; }
    [[nodiscard]] bool handleIsIn() const { return handleIsIn_; }
    [[nodiscard]] int handleSide() const { return handleSide_; }
    [[nodiscard]] double value() const { return value_; }
    [[nodiscard]] bool overPoint() const { return overPoint_; }
    [[nodiscard]] int pressRow() const { return pressRow_; }

  private:
    // Whether the state's effect is still on the clip with the state's curve.
    [[nodiscard]] bool stillThere(engine::timeline::TimelineItem& clip) const;
    void grab(engine::fx::AudioEffectIf* effect, const EffectParameter& parameter, AutomationCurve* curve, int index);
    void changed();

    engine::fx::AudioEffectIf* effect_ = nullptr;
    EffectParameter parameter_;
    AutomationCurve* curve_ = nullptr;
    int pointIndex_ = 0;
    bool handleIsIn_ = false;
    int handleSide_ = 0;
    int handlePressX_ = 0;
    int handlePressY_ = 0;
    int pressRow_ = 0;
    double value_ = 0.0;
    bool overPoint_ = false;
};

} // namespace sw::application::automation
