#pragma once

#include "controls/OverviewGraph.h"
#include "os/thread/WindowsCriticalSection.h"
#include "prisk/ConnectionListener.h"

#include <QFont>
#include <QFontMetrics>
#include <QQuickPaintedItem>

#include <memory>

class ConnectionManager;

namespace sw::application
{

// The routing overview (QML type "KestroOverview", IXO 1.0): every engine node the connection manager knows as a
// box in columns, wired as the audio flows. The model is OverviewGraph; this item follows the manager, keeps the
// font and the modes and runs the layout.
//
// Threads: itemsChanged() arrives on whatever thread changed the graph while the manager holds its lock; it only
// emits the queued updateConnections(), so every rebuild runs on the GUI thread (and never under a caller's own
// connect). A rebuild takes the outer lock, then the inner one; the layout and painting take the outer lock.
class KestroOverview : public QQuickPaintedItem, public prisk::ConnectionListener
{
    Q_OBJECT
    Q_PROPERTY(QFont font READ getFont WRITE setFont NOTIFY fontChangeSignal)
    Q_PROPERTY(bool allExpandable READ getAllExpandable WRITE setAllExpandable)
    Q_PROPERTY(bool developerMode READ getDeveloperMode WRITE setDeveloperMode)

  public:
    // The manager defaults to the process-wide one; the gear lookup to the one installed for the program.
    explicit KestroOverview(QQuickItem* parent = nullptr);
    KestroOverview(ConnectionManager* manager, OverviewGearLookup* gears, QQuickItem* parent = nullptr);
    ~KestroOverview() override;

    // The lookup items made from QML use (the program installs one over the gear registry); null for none.
    static void setDefaultGearLookup(OverviewGearLookup* gears);

    void itemsChanged(const std::vector<ConnectionItem>& plainItems, const std::vector<ConnectionItem>& seekableItems,
                      int event) override;
    int typeMask() override { return 31; }

    void paint(QPainter* painter) override;

    [[nodiscard]] QFont getFont() const { return font_; }
    // Stores the font; the labels change size at the next layout.
    void setFont(const QFont& font);

    // A gear's window changed colour: its nodes take it at the next paint.
    void updateGearColor(const void* gear, const QColor& colour);
    // Runs the layout now when a rebuild asked for one (the paint does the same).
    void layoutIfDirty();

    // The model, for the painting and input code and for tests; GUI thread, under outerLock().
    [[nodiscard]] const OverviewGraph& graph() const { return graph_; }
    [[nodiscard]] os::thread::CriticalSectionIf& outerLock() { return outerLock_; }
    [[nodiscard]] bool cacheDirty() const { return cacheDirty_; }

  public slots:
    void updateConnectionsSlot();
    void dotTimerSlot() {}
    void graphicsUpdateSlot(const QRectF& changeAreaP);
    [[nodiscard]] bool getAllExpandable() const { return allExpandable_; }
    void setAllExpandable(bool expandableP);
    [[nodiscard]] bool getDeveloperMode() const { return developerMode_; }
    void setDeveloperMode(bool developerModeP);

  signals:
    void updateConnections();
    void fontChangeSignal();
    void graphicsUpdate(const QRectF& changeAreaP);
    void connectionsUpdated();
    // Emitted on the GUI thread after every rebuild.
    void rebuilt();

  protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  private:
    void runLayout();

    ConnectionManager* manager_;
    QFont font_;
    std::unique_ptr<QFontMetrics> fontMetrics_;
    os::thread::WindowsCriticalSection outerLock_;
    os::thread::WindowsCriticalSection innerLock_;
    OverviewGraph graph_;
    bool layoutDirty_ = false;
    bool cacheDirty_ = true;
    bool allExpandable_ = false;
    bool developerMode_ = false;
    bool listening_ = false;
};

} // namespace sw::application
