// The window manager's layouts: switching, selecting, restoring, editing and the miniatures.
// The switching itself is being built; these entry points keep the interface the main window calls.
#include "workspace/KavelWindow.h"
#include "workspace/Layout.h"
#include "workspace/WindowManager.h"

bool WindowManager::hasWindow(const KavelWindow* window) const
{
    return window != nullptr && windows_.contains(const_cast<KavelWindow*>(window));
}

bool WindowManager::switchToLayout(Layout* layout, bool userLayout)
{
    Q_UNUSED(userLayout);
    emit layoutAboutToChange(layout);
    emit refreshGearMenu();
    emit layoutSwitched();
    return true;
}

void WindowManager::restoreLastLayout(const QSize& size)
{
    Q_UNUSED(size);
}

void WindowManager::setPendingLayoutSwitch(int kind, const QString& id)
{
    Q_UNUSED(kind);
    Q_UNUSED(id);
}

Layout* WindowManager::createLayout()
{
    return nullptr;
}

Layout* WindowManager::copyCurrentLayout()
{
    return nullptr;
}

void WindowManager::fillLayoutFromWindows(Layout* layout)
{
    Q_UNUSED(layout);
}

QPixmap WindowManager::layoutIcon(const QString& id, int kind, const QSize& size) const
{
    Q_UNUSED(id);
    Q_UNUSED(kind);
    QPixmap pixmap(size.isValid() ? size : QSize(32, 32));
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void WindowManager::setIXOLayout(const QString& id)
{
    Q_UNUSED(id);
}

void WindowManager::setUserLayout(const QString& id)
{
    Q_UNUSED(id);
}

void WindowManager::confirmPendingLayoutSwitch() {}

void WindowManager::renameLayout(const QString& id, const QString& name)
{
    Q_UNUSED(id);
    Q_UNUSED(name);
}

void WindowManager::removeLayout(const QString& layoutId)
{
    Q_UNUSED(layoutId);
}
