#pragma once

// A gear window for the workspace tests: a window of any gear type on the test gear content, which writes the calls
// the window manager and the layout code make on it into a journal the test owns.

#include "workspace/GearWindow.h"
#include "workspace/WindowCache.h"

#include <QStringList>
#include <QUrl>

namespace kestro::test
{

class TestGearWindow : public GearWindow
{
  public:
    static inline const QUrl kContentUrl{QStringLiteral("qrc:/test/SceneGearWindow.qml")};

    TestGearWindow(GearType type, WindowManager* windowManager, const QColor& colour, QStringList* journal = nullptr)
        : GearWindow(windowManager, kContentUrl, colour)
        , type_(type)
        , journal_(journal)
    {}

    [[nodiscard]] GearType gearType() const override { return type_; }
    void changeComponentValue(const QString&, const QVariant&) override {}

    void setMaximized(bool maximised) override
    {
        note(QStringLiteral("maximized %1").arg(maximised));
        GearWindow::setMaximized(maximised);
    }
    void setVisible(bool visible) override
    {
        note(QStringLiteral("visible %1").arg(visible));
        GearWindow::setVisible(visible);
    }
    void setTitlebarVisible(bool visible) override
    {
        note(QStringLiteral("titlebar %1").arg(visible));
        GearWindow::setTitlebarVisible(visible);
    }
    void setSubcomponents(const QStringList& subcomponents) override
    {
        note(QStringLiteral("subcomponents ") + subcomponents.join(QLatin1Char('+')));
    }
    void setColor(const QColor& colour) override
    {
        note(QStringLiteral("color ") + colour.name());
        GearWindow::setColor(colour);
    }
    void layoutItemApplied() override { note(QStringLiteral("applied")); }
    void saveSettings() override { note(QStringLiteral("window save")); }
    void loadSettings() override { note(QStringLiteral("window load")); }
    void releaseBackend() override { note(QStringLiteral("window release")); }
    void setMidiLearnButtonState(const QString& action, const QVariant& state) override
    {
        note(QStringLiteral("learn state ") + action + QLatin1Char(' ') + state.toString());
    }

    void modifierKeyPressed(int key) override { note(QStringLiteral("key pressed %1").arg(key)); }
    void modifierKeyReleased(int key) override { note(QStringLiteral("key released %1").arg(key)); }

    void note(const QString& what)
    {
        if (journal_ != nullptr)
            journal_->append(what);
    }

  private:
    GearType type_;
    QStringList* journal_;
};

// Registers makers of TestGearWindow for the gear types 1 to 4 on the cache; the windows write into `journal`.
inline void addTestWindowMakers(WindowCache& cache, QStringList* journal = nullptr)
{
    for (GearType type : {GEARTYPE_PLAYER, GEARTYPE_MIXER, GEARTYPE_BROWSER, GEARTYPE_EFFECTS}) {
        cache.setWindowMaker(type, [type, journal](WindowManager* manager, const QColor& colour) {
            return new TestGearWindow(type, manager, colour, journal);
        });
    }
}

} // namespace kestro::test
