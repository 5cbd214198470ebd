#pragma once

#include "workspace/GearType.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>

#include <functional>

class GearWindow;
class WindowManager;

// Builds the window of one gear type for a window manager, in a colour. The gear libraries register one each.
using GearWindowMaker = std::function<GearWindow*(WindowManager* windowManager, const QColor& colour)>;

// The pool of ready-built gear windows the window manager takes a window from whenever a layout item needs one, so
// that a layout switch does not wait for QML components to be built. Pooled windows are hidden and have neither
// layout item nor gear. Effects windows are used once. The cache owns its pooled windows; a taken window belongs to
// the window manager until it is pushed back.
//
// GUI thread only.
class WindowCache : public QObject
{
    Q_OBJECT

  public:
    // The colour every gear window is built in.
    static const QColor kBuildColor;

    explicit WindowCache(WindowManager* windowManager);
    ~WindowCache() override;
    WindowCache(const WindowCache&) = delete;
    WindowCache& operator=(const WindowCache&) = delete;

    // Registers (replaces, or with an empty maker removes) the window maker of a gear type.
    void setWindowMaker(GearType type, GearWindowMaker maker);
    // The first pooled window of the type, taken out of the pool; a new one when the pool has none.
    GearWindow* take(int gearType);
    // A new window of the type; null for a type without maker.
    GearWindow* createWindow(int gearType);
    [[nodiscard]] QList<GearWindow*> pool() const { return pool_; }
    // How many windows of each type refill keeps ready: 4 players, 1 mixer, 1 browser, 4 effects units.
    [[nodiscard]] const QMap<int, int>& targets() const { return targets_; }

  public slots:
    // Takes a window back: an effects window is deleted, a pooled one left alone, any other hidden, cleared of its
    // layout item and pooled.
    void push(GearWindow* window);
    // Builds windows until every type has its target; windows beyond the targets stay.
    void refill();

  private:
    WindowManager* windowManager_;
    QList<GearWindow*> pool_;
    QMap<int, int> targets_;
    QHash<int, GearWindowMaker> makers_;
};
