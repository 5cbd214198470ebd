/*
 * Turns pointer input over a clip's automation lanes into edits of one curve. A hit test stores
 * the effect, parameter, curve and point it found; a press on a lane acts on that stored state,
 * while a press on the clip's body picks a curve itself. The press also records the row and handle
 * side that later drag steps rely on, and returns kOnPoint or kOnHandle, the two modes a drag
 * accepts. Press and drag check the stored pointers against the clip's effect chain before reusing
 * them.
 */
#include "deck/timeline/TimelineAutomationEditor.h"

#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/AutomationCurve.h"
#include "engine/timeline/TimelineItem.h"

#include <algorithm>

namespace sw::application::automation
{
namespace
{

constexpr int kBody = 7;

// Whether the parameter's lane is drawn: it has a curve and the clip shows it.
bool laneShown(engine::timeline::TimelineItem& clip, engine::fx::AudioEffectIf& effect,
               const EffectParameter& parameter)
{
    return effect.hasAutomation(parameter) && clip.isParameterAutomated(effect.name(), parameter.nameM);
}

} // namespace

int AutomationEditor::hitTest(engine::timeline::TimelineItem& clip, const LaneGeometry& lane, int x, int y,
                              const std::function<int(int, int)>& buttons)
{
    // Reset even when nothing is hit, whereas the rest of the state survives a miss.
    overPoint_ = false;
    if (!lane.overlapsView())
        return 0;
    if (const int button = buttons ? buttons(x, y) : laneButtonAt(lane, x, y); button != 0)
        return button;
    const int lx = x - lane.left;
    const int ly = y - lane.top;
    for (engine::fx::AudioEffectIf* effect : clip.effects()) {
        std::vector<EffectParameter> parameters;
        effect->getParameters(parameters);
        for (const EffectParameter& parameter : parameters) {
            if (!laneShown(clip, *effect, parameter))
                continue;
            AutomationCurve* curve = effect->automation(parameter);
            if (curve == nullptr)
                continue;
            CurveHit hit;
            {
                // The reader is held only while measuring; the hit is a plain value that outlives
                // it.
                AutomationCurve::Reader reader(*curve);
                hit = hitTestCurve(reader.list(), lane, parameter.storedValue(), lx, ly);
            }
            if (hit.code == 0)
                continue;
            // A hit on the line carries index 0, which names no real point until a press inserts
            // one.
            grab(effect, parameter, curve, hit.index);
            value_ = hit.value;
            handleIsIn_ = hit.handleIsIn;
            overPoint_ = hit.code == kOnPoint;
            return hit.code;
        }
    }
    return 0;
}

int AutomationEditor::press(engine::timeline::TimelineItem& clip, int code, bool alt, bool ctrl,
                            const PointerValue& pointer, int64_t sourcePosition, int x, int y)
{
    const CurvePoint fresh{static_cast<float>(pointer.value), sourcePosition, 0, 0.0f, 0, 0, 0.0f, 0};
    if (code == kBody) {
        // Takes the first parameter in chain and list order that may be automated, is shown and
        // has no automation yet; one press starts at most one curve.
        for (engine::fx::AudioEffectIf* effect : clip.effects()) {
            std::vector<EffectParameter> parameters;
            effect->getParameters(parameters);
            for (const EffectParameter& parameter : parameters) {
                // Read-outs and group markers take no curve; a parameter whose lane is hidden gets none either.
                if (effect->hasAutomation(parameter) || parameter.notAutomatableM != 0 || parameter.groupKindM != 0
                    || !clip.isParameterAutomated(effect->name(), parameter.nameM))
                    continue;
                AutomationCurve* curve = effect->automation(parameter);
                if (curve == nullptr)
                    continue;
                pressRow_ = pointer.row;
                // Replaces the whole list, so points left in the curve do not reappear beside the
                // new one, whose index is therefore 0.
                curve->beginEdit() = {fresh};
                curve->commit();
                effect->setAutomationMode(parameter, 2);
                // Must come before changed(), which reports through the stored effect and
                // parameter.
                grab(effect, parameter, curve, 0);
                value_ = pointer.value;
                changed();
                return kOnPoint;
            }
        }
        return code;
    }
    if (code != kOnCurve && code != kOnPoint && code != kOnHandle)
        return code;
    if (!stillThere(clip)) {
        clear();
        return code;
    }
    pressRow_ = pointer.row;
    if (code == kOnCurve) {
        // The returned index replaces the line hit's 0: with points at 0, 1000 and 2000, a press
        // at 1500 yields index 2, and the drag moves that point.
        pointIndex_ = insertPoint(*curve_, fresh);
        value_ = pointer.value;
        changed();
        return kOnPoint;
    }
    if (code == kOnPoint) {
        if (alt) {
            // Removing the last point also clears the parameter's automation; a result of -1
            // (index outside the list) does not.
            if (removePoint(*curve_, pointIndex_) == 0)
                effect_->clearAutomation(parameter_);
            effect_->markAutomationChanged(parameter_);
            clear();
            return kDone;
        }
        changed();
        if (ctrl) {
            handlePressX_ = x;
            handlePressY_ = y;
            // Side 0 leaves the choice between in and out handle to the drag, which compares its x
            // with the press.
            handleSide_ = 0;
            return kOnHandle;
        }
        return kOnPoint;
    }
    if (alt) {
        clearHandle(*curve_, pointIndex_, handleIsIn_);
        changed();
        clear();
        return kDone;
    }
    handlePressX_ = x;
    handlePressY_ = y;
    handleSide_ = handleIsIn_ ? -1 : 1;
    changed();
    return kOnHandle;
}

bool AutomationEditor::drag(engine::timeline::TimelineItem& clip, int mode, const PointerValue& pointer,
                            int64_t sourcePosition, int x)
{
    if (curve_ == nullptr || !stillThere(clip))
        return false;
    // With the press in row 2, a pointer in row 3 gives 0, one in row 1 gives 1, and within row 2
    // its own value counts.
    const auto value = static_cast<float>(pinnedValue(pointer, pressRow_));
    if (mode == kOnPoint) {
        if (!movePoint(*curve_, pointIndex_, sourcePosition, value))
            return false;
    } else if (mode == kOnHandle) {
        if (handleSide_ == 0) {
            // This step only picks the side; the handle is first set by the next one. Pressed at x
            // 100 and dragged to 90, point 1 gets side -1, while point 0 stays undecided.
            handleSide_ = decideHandleSide(x, handlePressX_, pointIndex_ == 0);
            return true;
        }
        if (!setHandle(*curve_, pointIndex_, handleSide_, sourcePosition, value))
            return false;
    } else {
        return false;
    }
    value_ = value;
    changed();
    return true;
}

String AutomationEditor::label() const
{
    return effect_ != nullptr ? labelText(effect_->name(), parameter_.nameM, value_) : String("");
}

void AutomationEditor::clear()
{
    // A null effect is what makes the label empty and later drags fail, so the other fields may
    // keep old values.
    effect_ = nullptr;
    curve_ = nullptr;
    pointIndex_ = 0;
    overPoint_ = false;
}

bool AutomationEditor::stillThere(engine::timeline::TimelineItem& clip) const
{
    const auto& chain = clip.effects();
    // The order matters: the effect is looked up by address alone and dereferenced only once found
    // in the chain. The last test catches a curve that was replaced.
    return effect_ != nullptr && curve_ != nullptr && std::find(chain.begin(), chain.end(), effect_) != chain.end()
           && effect_->hasAutomation(parameter_) && effect_->automation(parameter_) == curve_;
}

void AutomationEditor::grab(engine::fx::AudioEffectIf* effect, const EffectParameter& parameter, AutomationCurve* curve,
                            int index)
{
    effect_ = effect;
    // Stored as a copy because the callers' parameter lists are locals that end with the call.
    parameter_ = parameter;
    curve_ = curve;
    pointIndex_ = index;
}

// Needs a grabbed effect, so callers run it before clear().
void AutomationEditor::changed()
{
    effect_->markAutomationChanged(parameter_);
}

} // namespace sw::application::automation
