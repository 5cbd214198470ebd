// The clip effects of the timeline view: the effects panel a clip opens from its lanes, the lane menu that chooses
// which parameters show a lane, and the toggles of the deck window's actions.
//
// Ownership (GUI thread): a clip view's panel is a utility window of the deck window, released through the window;
// its chain model belongs to the view (ClipView::effectsModel). The lane menu is a ContextMenu that the window
// manager deletes when it closes it; the menu deletes its content, and the content owns the menu's chain model, so an
// opened menu leaves nothing behind. The descriptions of a chain model are its children.

#include "common/TextHelpers.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineAutomation.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "mixer/MixerEffect.h"
#include "mixer/MixerEffectParameter.h"
#include "mixer/MixerEffectParameterProperty.h"
#include "mixer/UiEffectModel.h"
#include "skin/ComponentCache.h"
#include "workspace/ContextMenu.h"
#include "workspace/KavelWindow.h"
#include "workspace/WindowManager.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <utility>

namespace sw::application
{
namespace
{

// toggleEffectByAction cuts this prefix off and takes the rest as the effect's name, so the
// actions must carry the name exactly as the effect model has it.
const QString kToggleEffectPrefix = QStringLiteral("ACTION_TOGGLE_");
const QUrl kLaneMenuUrl(QStringLiteral("qrc:/data/components/player/TimelineEffectParameterSelectionMenu.qml"));
// The effects a clip may carry: usage mask 2, category mask 4.
constexpr int32_t kClipEffectUsage = 2;
constexpr int32_t kClipEffectCategory = 4;

// One description per engine effect of the clip, in chain order: bypassed while none of its parameters is
// automated; one global toggle per parameter the menu offers, on while the parameter is automated.
void fillClipEffectModel(engine::timeline::TimelineItem& clip, UiEffectModel& model)
{
    // Used for both the panel and the lane menu, so the two start from the same state of the clip.
    // Later changes have to be written to both models, as toggleAutomationLane does.
    for (engine::fx::AudioEffectIf* engineEffect : clip.effects()) {
        const String& name = engineEffect->name();
        auto* effect = new MixerEffect(&model);
        effect->setName(common::stringToQString(name));
        std::vector<EffectParameter> parameters;
        engineEffect->getParameters(parameters);
        // Looks at all parameters, including those the menu does not list, so an effect can be
        // shown as not bypassed although none of its visible toggles is on.
        bool anyAutomated = false;
        for (const EffectParameter& parameter : parameters)
            anyAutomated = clip.isParameterAutomated(name, parameter.nameM) || anyAutomated;
        effect->setBypass(!anyAutomated);
        for (const EffectParameter& parameter : parameters) {
            if (!automation::listedInMenu(parameter))
                continue;
            auto* row = new MixerEffectParameter(effect); // freed with its effect
            row->setName(common::stringToQString(parameter.nameM));
            row->setScope(MixerEffectParameter::ScopeGlobal);
            auto* property = new MixerEffectParameterProperty(row);
            row->addProperty(property);
            property->setGlobalValue(clip.isParameterAutomated(name, parameter.nameM), false);
            effect->addParameter(row);
        }
        model.addEffect(effect, -1);
    }
}

QStringList clipEffectNames()
{
    std::vector<String> names;
    FxFactoryRegistry::instance()->listEffectNames(names, kClipEffectUsage, kClipEffectCategory);
    QStringList list;
    for (const String& name : names)
        list.append(common::stringToQString(name));
    return list;
}

// A missing model, effect or parameter row is passed over silently. toggleAutomationLane depends
// on this: the panel or the menu may be closed, and parameters left out by listedInMenu have no
// row.
void setMenuValue(UiEffectModel* model, const QString& effectName, const QString& parameterName, bool on)
{
    MixerEffect* effect = model != nullptr ? model->getEffect(effectName) : nullptr;
    MixerEffectParameter* row = effect != nullptr ? effect->getParameterByName(parameterName) : nullptr;
    if (row != nullptr)
        row->setGlobalPropertyValue(0, on, false);
}

void setModelBypass(UiEffectModel* model, const QString& effectName, bool bypass)
{
    if (MixerEffect* effect = model != nullptr ? model->getEffect(effectName) : nullptr)
        effect->setBypass(bypass);
}

// The cast gives null when the view has no panel model, and callers take that as nothing to
// update.
UiEffectModel* panelModel(const ClipView& view)
{
    return qobject_cast<UiEffectModel*>(view.effectsModel);
}

UiEffectModel* laneMenuModel(const ClipView& view)
{
    return qobject_cast<UiEffectModel*>(view.laneMenuModel.data());
}

} // namespace

// ---- the effects panel ---------------------------------------------------------------------------------------------

void Timeline::releasePanel(ClipView& view)
{
    // The panel is released before its model is deleted, because the window's content was given
    // that model. Callers hold callbacksLock_. Without callbacks the panel cannot be released, so
    // both pointers are kept.
    if (callbacks_ == nullptr)
        return;
    callbacks_->releaseEffectPanel(view.effectsPanel);
    view.effectsPanel = nullptr;
    delete std::exchange(view.effectsModel, nullptr);
}

void Timeline::toggleEffectsPanel(ClipView* view)
{
    if (view == nullptr || view->item() == nullptr)
        return;
    // The lock must be recursive: closeOtherEffectsPanels takes it again on the same thread while
    // it is held here.
    std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
    // A second toggle on the same clip closes its panel and opens nothing.
    if (view->effectsPanel != nullptr) {
        releasePanel(*view);
        return;
    }
    // Keeps at most one clip's panel open, so that toggleEffectByAction, which works on each clip
    // with a panel, changes just the clip the user opened.
    closeOtherEffectsPanels(view);
    if (callbacks_ == nullptr)
        return;
    auto* model = new UiEffectModel();
    model->setAvailableEffectNames(clipEffectNames());
    fillClipEffectModel(*view->item(), *model);
    QObject* panel = callbacks_->openEffectPanel(QStringLiteral("ACTION_ADDEFFECTS"));
    if (panel == nullptr) {
        // The model has no parent and is not yet stored in the view, so nothing else would free it
        // when no panel opens.
        delete model;
        return;
    }
    // The view takes the model over before the window shows it, and releasePanel deletes it later.
    // A model still left from before is deleted here.
    delete std::exchange(view->effectsModel, model);
    view->effectsPanel = panel;
    if (auto* window = qobject_cast<KavelWindow*>(panel))
        window->setContentProperty(QStringLiteral("model"), QVariant::fromValue(model));
}

// Passing null as the clip to keep closes the panels of all clips.
void Timeline::closeOtherEffectsPanels(ClipView* keep)
{
    const ClipViewList::List& views = beginClipViewAccess(false);
    for (ClipView* view : views) {
        if (view == keep || view->effectsPanel == nullptr)
            continue;
        std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
        releasePanel(*view);
    }
    endClipViewAccess(false, false, false);
}

void Timeline::closeEffectsPanelById(const QString& windowId)
{
    const ClipViewList::List& views = beginClipViewAccess(false);
    for (ClipView* view : views) {
        // A view without a panel, or with one that is not a KavelWindow, casts to null and is
        // skipped, so it cannot match the id.
        const auto* window = qobject_cast<const KavelWindow*>(view->effectsPanel.data());
        if (window == nullptr || window->objectId() != windowId)
            continue;
        std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
        releasePanel(*view);
    }
    endClipViewAccess(false, false, false);
}

void Timeline::addEffectToClip(ClipView* view, const String& name)
{
    engine::timeline::TimelineItem* clip = view != nullptr ? view->item() : nullptr;
    // A name no factory makes adds nothing, so the panel never lists an effect the clip does not carry.
    if (clip == nullptr || clip->addEffect(name) == nullptr)
        return;
    // The clip gets the effect whether or not its panel is open; the description is added just
    // when there is a panel model to show it. It carries a name but no parameter rows, unlike
    // those made by fillClipEffectModel.
    if (UiEffectModel* model = panelModel(*view)) {
        auto* effect = new MixerEffect(model);
        effect->setName(common::stringToQString(name));
        model->addEffect(effect, -1);
    }
    changedAndRepaint();
}

void Timeline::toggleEffectByAction(const QString& actionId)
{
    if (!actionId.startsWith(kToggleEffectPrefix))
        return;
    // For ACTION_TOGGLE_Echo the name is Echo. The Qt form searches the model, the engine form
    // changes the clip.
    const QString name = actionId.mid(kToggleEffectPrefix.size());
    const String engineName = common::qStringToString(name);
    const ClipViewList::List& views = beginClipViewAccess(false);
    for (ClipView* view : views) {
        UiEffectModel* model = panelModel(*view);
        engine::timeline::TimelineItem* clip = view->item();
        if (view->effectsPanel == nullptr || model == nullptr || clip == nullptr)
            continue;
        // The panel's model decides between removing and adding, so it has to stay in step with
        // the clip's chain; both branches change the two together.
        if (model->hasEffectByName(name)) {
            MixerEffect* effect = model->getEffect(name);
            // Taken out of the model first and deleted afterwards, so the model does not hold a
            // dangling pointer in between.
            model->removeEffect(effect);
            delete effect;
            clip->removeEffect(engineName);
            changedAndRepaint();
        } else {
            addEffectToClip(view, engineName);
        }
    }
    endClipViewAccess(false, false, false);
}

// ---- the lane menu -------------------------------------------------------------------------------------------------

void Timeline::onEffectsViewToggle(ClipView* view, int* x, int* y)
{
    if (view == nullptr || view->item() == nullptr || x == nullptr || y == nullptr)
        return;
    auto* window = qobject_cast<KavelWindow*>(effectMenuParent_.data());
    WindowManager* manager = window != nullptr ? window->windowManager() : nullptr;
    // Without a window manager the engine of this item builds the component, but the menu cannot
    // be shown and is deleted at the end.
    QQmlEngine* engine = manager != nullptr ? manager->engine() : qmlEngine(this);
    QQmlComponent* component = engine != nullptr ? skin::ComponentCache::component(engine, kLaneMenuUrl) : nullptr;
    if (component == nullptr || component->isError()) {
        qDebug().noquote() << "Timeline::onEffectsViewToggle: "
                           << (component != nullptr ? component->errorString() : QStringLiteral("no engine"));
        return;
    }
    // The previous menu of this clip goes first (with its content and model).
    if (manager != nullptr)
        manager->hideContextMenus();
    // Hiding the menus may already have removed this one. Whatever the view still refers to is
    // deleted here, and deleting null does nothing.
    delete view->laneMenu.data();
    QObject* object = component->create();
    auto* content = qobject_cast<QQuickItem*>(object);
    if (content == nullptr) {
        delete object;
        return;
    }
    // An object returned to C++ could otherwise be claimed by the QML garbage collector, while the
    // menu is also going to delete it.
    QQmlEngine::setObjectOwnership(content, QQmlEngine::CppOwnership);
    QPointF scenePoint(*x + 5, *y + 68);
    if (auto* parentItem = qobject_cast<QQuickItem*>(effectMenuParent_.data()))
        scenePoint = parentItem->mapToScene(scenePoint);
    // The anchor is passed as text, a 1 by 1 rectangle at the scene point. For x 115 and y 232,
    // with no parent item to map through, it reads 120,300,1x1.
    content->setProperty("anchor", QStringLiteral("%1,%2,1x1")
                                       .arg(static_cast<int>(scenePoint.x()))
                                       .arg(static_cast<int>(scenePoint.y())));
    // The content is the model's parent, so deleting the content with the menu frees the model and
    // its descriptions too.
    auto* model = new UiEffectModel(content);
    fillClipEffectModel(*view->item(), *model);
    content->setProperty("model", QVariant::fromValue(model));
    view->laneMenuModel = model;

    auto* menu = new ContextMenu();
    menu->setAnchorItem(window);
    menu->setContent(content);
    menu->setDeleteContentOnClose(true);
    menu->setPlacementMode(1);
    view->laneMenu = menu;
    // The window manager deletes a menu when it closes it, so one that was not shown has to be
    // deleted here, and its content goes with it.
    if (manager == nullptr || !manager->showContextMenu(menu))
        delete menu;
}

// ---- lanes on and off ----------------------------------------------------------------------------------------------

void Timeline::toggleAutomationLane(const QString& effectName, const QString& parameterName)
{
    const String engineEffect = common::qStringToString(effectName);
    const String engineParameter = common::qStringToString(parameterName);
    const ClipViewList::List& views = beginClipViewAccess(false);
    for (ClipView* view : views) {
        engine::timeline::TimelineItem* clip = view->item();
        // Clips that do not show their lanes are left alone, even if they carry the same effect.
        if (clip == nullptr || clip->viewFlag(kFlagLanesShown) == 0)
            continue;
        engine::fx::AudioEffectIf* effect = nullptr;
        for (engine::fx::AudioEffectIf* each : clip->effects()) {
            if (each->name() == engineEffect) {
                effect = each;
                break;
            }
        }
        if (effect == nullptr)
            continue;
        std::vector<EffectParameter> parameters;
        effect->getParameters(parameters);
        UiEffectModel* models[] = {laneMenuModel(*view), panelModel(*view)};
        // An empty parameter name switches the whole effect. If one of three parameters is
        // automated, all three go off; the next call finds none and turns all three on.
        if (parameterName.isEmpty()) {
            bool anyAutomated = false;
            for (const EffectParameter& parameter : parameters)
                anyAutomated = clip->isParameterAutomated(engineEffect, parameter.nameM) || anyAutomated;
            for (const EffectParameter& parameter : parameters) {
                clip->setParameterAutomated(engineEffect, parameter.nameM, !anyAutomated);
                for (UiEffectModel* model : models) {
                    // anyAutomated is still the state before the switch. All parameters go to its
                    // opposite, so the effect ends up bypassed exactly when something was
                    // automated before.
                    setModelBypass(model, effectName, anyAutomated);
                    setMenuValue(model, effectName, common::stringToQString(parameter.nameM), !anyAutomated);
                }
            }
        } else {
            const auto found = std::find_if(parameters.begin(), parameters.end(),
                                            [&](const EffectParameter& p) { return p.nameM == engineParameter; });
            // A clip whose effect lacks this parameter does not end the search; the next clip is
            // tried.
            if (found == parameters.end())
                continue;
            const bool on = !clip->isParameterAutomated(engineEffect, engineParameter);
            clip->setParameterAutomated(engineEffect, engineParameter, on);
            // Counted again after the change, since the bypass has to reflect the new state,
            // including parameters other than the switched one.
            bool anyAutomated = false;
            for (const EffectParameter& parameter : parameters)
                anyAutomated = clip->isParameterAutomated(engineEffect, parameter.nameM) || anyAutomated;
            for (UiEffectModel* model : models) {
                setMenuValue(model, effectName, parameterName, on);
                MixerEffect* menuEffect = model != nullptr ? model->getEffect(effectName) : nullptr;
                // With a single listed parameter the bypass follows that toggle: switching it off
                // shows the effect as bypassed even when a parameter the menu does not list is
                // still automated.
                const bool single = menuEffect != nullptr && menuEffect->getParameterList().size() == 1;
                setModelBypass(model, effectName, !anyAutomated || (single && !on));
            }
        }
        changedAndRepaint();
        // One call changes one clip, the first in the list that shows lanes and has the effect and
        // parameter. The break still reaches endClipViewAccess, which has to match the begin
        // above.
        break;
    }
    endClipViewAccess(false, false, false);
}

} // namespace sw::application
