/*
 * Reserves type indexes, builds gears through makers registered by type and keeps the published
 * gears in a model it owns. createGear() reserves an index and names the gear, publishing enters
 * it in the model and initialises it, and destroyGear() undoes both steps and deletes it.
 * createBackend() does creation and publishing in one call for an existing window. Creation and
 * destruction share one set of used indexes per type.
 */
#include "workspace/GearFactory.h"

#include "workspace/Gear.h"
#include "workspace/GearModel.h"
#include "workspace/GearWindow.h"

GearFactory::GearFactory(QQmlContext* rootContext, QObject* parent)
    : QObject(parent)
    , model_(new GearModel())
    , rootContext_(rootContext)
{}

GearFactory::~GearFactory()
{
    delete model_;
}

void GearFactory::setGearMaker(GearType type, GearMaker maker)
{
    // An empty maker unregisters the type, after which createGear() returns null for it.
    if (maker)
        makers_.insert(static_cast<int>(type), std::move(maker));
    else
        makers_.remove(static_cast<int>(type));
}

Gear* GearFactory::gear(int position) const
{
    return model_->gearAt(position);
}

Gear* GearFactory::gearOfType(GearType type, int n) const
{
    if (n < 0)
        return nullptr;
    for (Gear* gear : model_->gears()) {
        // The type is tested first, so n counts down on gears of this type only. With n = 1, the
        // first match lowers it to 0 and the second is returned.
        if (gear->gearType() == type && n-- == 0)
            return gear;
    }
    return nullptr;
}

Gear* GearFactory::findGear(int typeIndex, GearType type) const
{
    for (Gear* gear : model_->gears()) {
        if (gear->gearType() == type && gear->typeIndex() == typeIndex)
            return gear;
    }
    return nullptr;
}

void GearFactory::clearTypeIndexes()
{
    for (QSet<int>& indexes : usedTypeIndexes_)
        indexes.clear();
}

void GearFactory::setTypeIndexes(const QMap<GearType, QSet<int>>& typeIndexes)
{
    // The whole map is replaced: a type missing from the new one has no used indexes left.
    usedTypeIndexes_ = typeIndexes;
}

Gear* GearFactory::createGear(GearType type, int preferedTypeIndex)
{
    QSet<int>& used = usedTypeIndexes_[type];
    int candidate = preferedTypeIndex < 0 ? 0 : preferedTypeIndex;
    // With 0 and 1 used and 0 preferred, the gear gets 2. Indexes below the preferred one are not
    // tried, even when free.
    while (used.contains(candidate) && candidate < kMaxTypeIndex)
        ++candidate;
    // The search ends on a used index only at or past the limit: no index is left to give.
    if (used.contains(candidate))
        return nullptr;
    used.insert(candidate);

    const GearMaker maker = makers_.value(static_cast<int>(type));
    if (!maker)
        return nullptr;
    Gear* gear = maker(candidate, this, rootContext_);
    if (gear != nullptr)
        gear->setName(gearTypeDisplayName(type));
    return gear;
}

Gear* GearFactory::createGear(GearType type)
{
    return createGear(type, 0);
}

void GearFactory::createBackend(GearWindow* window)
{
    if (window == nullptr)
        return;
    Gear* gear = createGear(window->gearType(), 0);
    if (gear == nullptr)
        return;
    // setWindow() does not tell the window, so both directions are linked here, before
    // initialize() can need them. Settings load last, when the options made by initialize() exist.
    gear->setWindow(window);
    window->setGear(gear);
    model_->addGear(gear);
    gear->initialize();
    gear->loadSettings();
}

void GearFactory::publishGear(Gear* gear)
{
    if (gear == nullptr || model_->indexOf(gear) >= 0)
        return;
    // The gear is in the model before it initialises, and the check above makes a second call do
    // nothing, which keeps initialize() to one run.
    model_->addGear(gear);
    gear->initialize();
}

void GearFactory::destroyGear(Gear* gear)
{
    if (gear == nullptr)
        return;
    model_->removeGear(model_->indexOf(gear));
    // The index is freed while the gear still lives, because its type comes from a virtual call.
    usedTypeIndexes_[gear->gearType()].remove(gear->typeIndex());
    delete gear;
}

void GearFactory::destroyAllGear()
{
    // destroyGear() removes entries from the model, so the loop walks its own copy of the list.
    const QList<Gear*> gears = model_->gears();
    for (Gear* gear : gears)
        destroyGear(gear);
}

void GearFactory::refreshGearData()
{
    model_->refreshAll();
}

void GearFactory::gearVisibilityChanged(int position)
{
    model_->gearVisibilityChanged(position);
}

void GearFactory::titlebarVisibilityChanged(int position)
{
    model_->titlebarVisibilityChanged(position);
}
