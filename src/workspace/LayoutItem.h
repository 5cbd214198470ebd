#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QStringList>

class GearWindow;
class Layout;

// One window of a layout: which gear it shows, where it stands (fractions of the workspace below the top strip), how
// it is shown, the gear's routing text and its subcomponents. A plain record; the window that shows it keeps a
// pointer to it, and the layout that first held it owns it until the layout goes. GUI thread.
class LayoutItem
{
  public:
    LayoutItem();
    // Describes a live gear window (fractions of the workspace, state, colour with alpha 255, the gear's identity
    // and routing text); the defaults without a window or without a gear. The window link is left for the caller.
    explicit LayoutItem(const GearWindow* window);

    [[nodiscard]] int typeIndex() const { return typeIndex_; }
    void setTypeIndex(int value) { typeIndex_ = value; }
    [[nodiscard]] const QString& name() const { return name_; }
    void setName(const QString& value) { name_ = value; }
    // 0 dummy, 1 player, 2 mixer, 3 browser, 4 effects.
    [[nodiscard]] int gearType() const { return gearType_; }
    void setGearType(int value) { gearType_ = value; }
    [[nodiscard]] double x() const { return x_; }
    void setX(double value) { x_ = value; }
    [[nodiscard]] double y() const { return y_; }
    void setY(double value) { y_ = value; }
    [[nodiscard]] int z() const { return z_; }
    void setZ(int value) { z_ = value; }
    [[nodiscard]] double width() const { return width_; }
    void setWidth(double value) { width_ = value; }
    [[nodiscard]] double height() const { return height_; }
    void setHeight(double value) { height_ = value; }
    [[nodiscard]] bool titlebarVisible() const { return titlebarVisible_; }
    void setTitlebarVisible(bool value) { titlebarVisible_ = value; }
    [[nodiscard]] const QString& output() const { return output_; }
    void setOutput(const QString& value) { output_ = value; }
    [[nodiscard]] bool isMaximized() const { return maximized_; }
    // With a window, also redraws the window manager's layout icon.
    void setMaximized(bool value);
    [[nodiscard]] bool isVisible() const { return visible_; }
    void setVisible(bool value) { visible_ = value; }
    [[nodiscard]] const QColor& color() const { return color_; }
    void setColor(const QColor& value) { color_ = value; }
    [[nodiscard]] const QStringList& subcomponents() const { return subcomponents_; }
    void setSubcomponents(const QStringList& value) { subcomponents_ = value; }
    [[nodiscard]] const QString& uuid() const { return uuid_; }
    void setUuid(const QString& value) { uuid_ = value; }
    [[nodiscard]] const QString& xfaderAssignments() const { return xfaderAssignments_; }
    void setXfaderAssignments(const QString& value) { xfaderAssignments_ = value; }
    [[nodiscard]] GearWindow* window() const { return window_; }
    void setWindow(GearWindow* window) { window_ = window; }

    // Whether the routing text sends the section's source ("internal", "external") to the master output: true when
    // any entry of the section's list has "selections" -> "Master" -> "selected" true. False for a text that does
    // not parse or has no such list.
    [[nodiscard]] bool outputSection(const QString& section) const;
    [[nodiscard]] bool internalOutputSection() const { return outputSection(QStringLiteral("internal")); }

  private:
    friend class Layout;

    int typeIndex_ = -1;
    QString name_;
    int gearType_ = 0;
    double x_ = 0.0;
    double y_ = 30.0; // not a fraction: stands until the item is filled from a file or a placed window
    int z_ = 0;
    double width_ = 0.0;
    double height_ = 0.0;
    bool titlebarVisible_ = true;
    QString output_;
    bool maximized_ = false;
    bool visible_ = true;
    QColor color_{0, 0, 0, 0};
    QStringList subcomponents_;
    QString uuid_;
    QString xfaderAssignments_;
    GearWindow* window_ = nullptr;
    Layout* owner_ = nullptr; // the layout that frees the item
};

Q_DECLARE_METATYPE(LayoutItem*)
