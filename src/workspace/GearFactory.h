#pragma once

#include "workspace/GearType.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>

#include <functional>

class Gear;
class GearFactory;
class GearModel;
class GearWindow;
class QQmlContext;

// Builds the concrete gear of one type: (type index, the factory, the QML root context). The gear libraries register
// one each with GearFactory::setGearMaker.
using GearMaker = std::function<Gear*(int typeIndex, GearFactory* factory, QQmlContext* rootContext)>;

// The one place where gears are made and destroyed. A new gear gets the lowest type index of its type that no living
// gear uses, at or above the preferred one; the index is freed when the gear is destroyed. The factory owns the gear
// model, and the model owns the published gears.
//
// GUI thread only.
class GearFactory : public QObject
{
    Q_OBJECT

  public:
    // The highest type index the search for a free one reaches.
    static constexpr int kMaxTypeIndex = 1000;

    // `rootContext` (borrowed) is handed to every maker.
    explicit GearFactory(QQmlContext* rootContext, QObject* parent = nullptr);
    // Deletes the model, which deletes the gears.
    ~GearFactory() override;
    GearFactory(const GearFactory&) = delete;
    GearFactory& operator=(const GearFactory&) = delete;

    // Registers (or replaces, or with an empty maker removes) the maker of a gear type.
    void setGearMaker(GearType type, GearMaker maker);

    [[nodiscard]] GearModel* model() const { return model_; }
    // The gear in that row of the model; null outside the list.
    [[nodiscard]] Gear* gear(int position) const;
    // The n-th gear (from 0, in list order) of the type; null when n is negative or there are not enough.
    [[nodiscard]] Gear* gearOfType(GearType type, int n) const;
    // The first gear in list order with that type and type index; null if none.
    [[nodiscard]] Gear* findGear(int typeIndex, GearType type) const;

    // The type indexes in use, by type. A layout switch clears them, then sets those of the new layout's items.
    [[nodiscard]] const QMap<GearType, QSet<int>>& usedTypeIndexes() const { return usedTypeIndexes_; }
    // Empties the set of every type; the types stay with empty sets.
    void clearTypeIndexes();
    void setTypeIndexes(const QMap<GearType, QSet<int>>& typeIndexes);

  signals:
    // Declared for QML; nothing emits it.
    void gearReady(GearType type);

  public slots:
    // Makes a gear of the type with the lowest free type index from the preferred one (0 when it is negative); the
    // search stops at kMaxTypeIndex. The index is reserved before the type is looked at, so a type without a maker
    // reserves it too and gives null. When no free index is found nothing is reserved and the result is null. The
    // gear is named after its type and is neither in the model nor attached to a window.
    Gear* createGear(GearType type, int preferedTypeIndex);
    Gear* createGear(GearType type);
    // Makes, attaches and publishes the gear of a window. A null window does nothing.
    void createBackend(GearWindow* window);
    // Appends the gear to the model, then runs its initialize() once. A null gear, or one published already, does
    // nothing.
    void publishGear(Gear* gear);
    // Removes the gear's row, frees its type index and deletes it. A null gear does nothing.
    void destroyGear(Gear* gear);
    // destroyGear for every gear of the model, in list order.
    void destroyAllGear();
    // Tells the model's views that every cell changed.
    void refreshGearData();
    void gearVisibilityChanged(int position);
    void titlebarVisibilityChanged(int position);

  private:
    GearModel* model_ = nullptr;
    QMap<GearType, QSet<int>> usedTypeIndexes_;
    QHash<int, GearMaker> makers_;
    QQmlContext* rootContext_ = nullptr;
};
