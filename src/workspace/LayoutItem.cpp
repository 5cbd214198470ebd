/*
 * Captures a live gear window as a record of workspace fractions, and answers questions about the
 * stored routing text. The record is a snapshot: later changes to the window do not reach it by
 * themselves.
 */
#include "workspace/LayoutItem.h"

#include "common/JsonReader.h"
#include "workspace/Gear.h"
#include "workspace/GearWindow.h"
#include "workspace/WindowManager.h"

#include <QVariantList>
#include <QVariantMap>

LayoutItem::LayoutItem() = default;

LayoutItem::LayoutItem(const GearWindow* window)
{
    const Gear* gear = window != nullptr ? window->gear() : nullptr;
    const WindowManager* manager = window != nullptr ? window->windowManager() : nullptr;
    if (gear == nullptr || manager == nullptr)
        return;
    const double width = manager->sceneWidth();
    const int top = manager->topStrip();
    // The strip is taken off both the position and the height. With a scene 830 high and a strip
    // of 30, a window at y 230 and 400 high gives y (230 - 30) / 800 = 0.25 and height 0.5.
    const double workspaceHeight = manager->sceneHeight() - top;
    typeIndex_ = gear->typeIndex();
    name_ = gear->name();
    gearType_ = window->gearType();
    x_ = window->position().x() / width;
    y_ = (window->position().y() - top) / workspaceHeight;
    width_ = window->contentWidth() / width;
    height_ = window->contentHeight() / workspaceHeight;
    titlebarVisible_ = window->isTitlebarVisible();
    maximized_ = window->isMaximized();
    visible_ = window->isVisible();
    z_ = window->zValue();
    color_ = QColor(window->color().name());
    subcomponents_ = window->subcomponents();
    uuid_ = gear->uuid();
    output_ = gear->routingText();
}

void LayoutItem::setMaximized(bool value)
{
    // Stored before the icons are refreshed, so that a redraw can already see the new state.
    maximized_ = value;
    if (window_ != nullptr && window_->windowManager() != nullptr)
        window_->windowManager()->refreshLayoutIcons();
}

bool LayoutItem::outputSection(const QString& section) const
{
    QVariantMap routing;
    if (!common::JsonReader::parse(output_, routing))
        return false;
    const auto found = routing.constFind(section);
    if (found == routing.constEnd())
        return false;
    const QVariantList entries = found->toList();
    for (const QVariant& entry : entries) {
        // A missing step turns into an empty map and ends as an invalid value, so incomplete
        // entries simply do not count.
        const QVariant selected = entry.toMap()
                                      .value(QStringLiteral("selections"))
                                      .toMap()
                                      .value(QStringLiteral("Master"))
                                      .toMap()
                                      .value(QStringLiteral("selected"));
        // Accepts a JSON true or the text "true"; a number 1 turns into "1" and is not a match.
        if (selected.typeId() == QMetaType::Bool ? selected.toBool() : selected.toString() == QLatin1String("true"))
            return true;
    }
    return false;
}
