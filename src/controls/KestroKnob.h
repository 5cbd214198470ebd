#pragma once

#include "controls/ScreenPointer.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPoint>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <memory>

namespace sw::application
{

// The rotary control of the skin (QML type "KestroKnob", IXO 1.0).
//
// It draws a grooved circular track with a gap (the dead zone), the value as an arc in the knob's colour along the
// track, a pointer, the cap image in the middle, an optional caption under the knob that shows `valueText` for one
// second after each value change, and an optional toggle button beside the caption. A left drag turns it (0.005 per
// pixel to the right or upwards; the pointer is hidden and held at the press position, so the screen edge never
// stops a drag), a right click resets it (0.5 centre-aligned, 0 otherwise), a press on the button toggles the
// button. A wheel turn over it is taken and does nothing.
//
// A property written from QML is stored and repainted but does not emit its notify signal, so a value that the
// engine sends never echoes back; only the knob's own mouse handling emits `knobValueChanged` and
// `knobButtonDownChanged`. Every notify signal reaches the slot of its property, and every repaint request
// (`invalidateSignal`) reaches `invalidateSlot`, through queued connections: a change repaints on the next turn of
// the event loop. The groove and cap are drawn once per size, thickness, dead zone and button state; a repaint blits
// them and draws the arc, the pointer and the caption.
//
// GUI thread only.
class KestroKnob : public QQuickPaintedItem
{
    Q_OBJECT

    Q_PROPERTY(int knobType READ knobType WRITE setKnobType NOTIFY knobTypeChanged)
    Q_PROPERTY(float knobValue READ knobValue WRITE setKnobValue NOTIFY knobValueChanged)
    Q_PROPERTY(int knobSteps READ knobSteps WRITE setKnobSteps NOTIFY knobStepsChanged)
    Q_PROPERTY(QColor knobColor READ knobColor WRITE setKnobColor NOTIFY knobColorChanged)
    Q_PROPERTY(float knobDeadzone READ knobDeadzone WRITE setKnobDeadzone NOTIFY knobDeadzoneChanged)
    Q_PROPERTY(float knobDeadzoneLocation READ knobDeadzoneLocation WRITE setKnobDeadzoneLocation NOTIFY
                   knobDeadzoneLocationChanged)
    Q_PROPERTY(float knobSnapvalue READ knobSnapvalue WRITE setKnobSnapvalue NOTIFY knobSnapChanged)
    Q_PROPERTY(float knobIndicatorLineThickness READ knobIndicatorLineThickness WRITE setKnobIndicatorLineThickness
                   NOTIFY knobLineThicknessChanged)
    Q_PROPERTY(float knobIndicatorCurveThickness READ knobIndicatorCurveThickness WRITE setKnobIndicatorCurveThickness
                   NOTIFY knobCurveThicknessChanged)
    Q_PROPERTY(QString knobText READ knobText WRITE setKnobText NOTIFY knobTextChanged)
    Q_PROPERTY(bool knobButtonDown READ knobButtonDown WRITE setKnobButtonDown NOTIFY knobButtonDownChanged)
    Q_PROPERTY(bool knobButtonEnabled READ knobButtonEnabled WRITE setKnobButtonEnabled NOTIFY knobButtonEnabledChanged)
    Q_PROPERTY(QFont knobTextFont READ knobTextFont WRITE setKnobTextFont NOTIFY knobTextFontChanged)
    Q_PROPERTY(int knobButtonVPos READ knobButtonVPos WRITE setKnobButtonVPos NOTIFY knobButtonVPosChanged)
    Q_PROPERTY(int knobButtonHPos READ knobButtonHPos WRITE setKnobButtonHPos NOTIFY knobButtonHPosChanged)
    Q_PROPERTY(int knobTextVPos READ knobTextVPos WRITE setKnobTextVPos NOTIFY knobTextVPosChanged)
    Q_PROPERTY(int knobTextHPos READ knobTextHPos WRITE setKnobTextHPos NOTIFY knobTextHPosChanged)
    Q_PROPERTY(QColor knobTextColor READ knobTextColor WRITE setKnobTextColor NOTIFY knobTextColorChanged)
    Q_PROPERTY(QString valueText READ valueText WRITE setValueText NOTIFY valueTextChanged)

  public:
    enum KnobType
    {
        KNOB_CENTER_ALIGNED = 0, // -1..+1 round the centre opposite the dead zone; the arc grows to either side
        KNOB_LEFT_ALIGNED = 1    // 0..1 from the start of the track; the arc grows from there
    };
    Q_ENUM(KnobType)

    // The images, in the UI resource file.
    static constexpr const char* kBackgroundImage = ":/data/materials/textures/skin/knob_background-testing.png";
    static constexpr const char* kButtonImage = ":/data/materials/textures/skin/knob_button.png";
    static constexpr const char* kButtonLightImage = ":/data/materials/textures/skin/knob_button_light.png";
    // How long the caption shows the value text after a value change.
    static constexpr int kValueTextMilliseconds = 1000;

    explicit KestroKnob(QQuickItem* parent = nullptr);
    ~KestroKnob() override;

    [[nodiscard]] int knobType() const { return type_; }
    [[nodiscard]] float knobValue() const { return value_; }
    [[nodiscard]] int knobSteps() const { return steps_; }
    [[nodiscard]] QColor knobColor() const { return color_; }
    [[nodiscard]] float knobDeadzone() const { return deadzone_; }
    // The middle of the dead zone, in degrees counter-clockwise from 3 o'clock, 0 to 360.
    [[nodiscard]] float knobDeadzoneLocation() const;
    [[nodiscard]] float knobSnapvalue() const { return snap_; }
    [[nodiscard]] float knobIndicatorLineThickness() const { return lineThickness_; }
    [[nodiscard]] float knobIndicatorCurveThickness() const { return curveThickness_; }
    [[nodiscard]] QString knobText() const { return text_; }
    [[nodiscard]] bool knobButtonDown() const { return buttonDown_; }
    [[nodiscard]] bool knobButtonEnabled() const { return buttonEnabled_; }
    [[nodiscard]] QFont knobTextFont() const { return font_; }
    [[nodiscard]] int knobButtonVPos() const { return buttonVPos_; }
    [[nodiscard]] int knobButtonHPos() const { return buttonHPos_; }
    [[nodiscard]] int knobTextVPos() const { return textVPos_; }
    [[nodiscard]] int knobTextHPos() const { return textHPos_; }
    [[nodiscard]] QColor knobTextColor() const { return textColor_; }
    [[nodiscard]] QString valueText() const { return valueText_; }

    // Setters. Each stores the value and asks for a repaint; with `suppressNotify` clear it then emits the property's
    // notify signal. QML writes keep the flag set; the knob's mouse handling clears it.
    void setKnobType(int type, bool suppressNotify = true);
    // Applies the value rules (detents, centre snap) and announces a value that differs from the last one announced
    // (a NaN always differs); starts the value-text period in every case. Not clamped.
    void setKnobValue(float value, bool suppressNotify = true);
    // A negative number of steps counts as 0 (continuous).
    void setKnobSteps(int steps, bool suppressNotify = true);
    // Also tints the lit-button image with the colour.
    void setKnobColor(const QColor& color, bool suppressNotify = true);
    void setKnobDeadzone(float degrees, bool suppressNotify = true);
    void setKnobDeadzoneLocation(float degrees, bool suppressNotify = true);
    void setKnobSnapvalue(float degrees, bool suppressNotify = true);
    void setKnobIndicatorLineThickness(float thickness, bool suppressNotify = true);
    void setKnobIndicatorCurveThickness(float thickness, bool suppressNotify = true);
    // The caption, the button's visibility and the caption font change the implicit size.
    void setKnobText(const QString& text, bool suppressNotify = true);
    void setKnobButtonDown(bool down, bool suppressNotify = true);
    void setKnobButtonEnabled(bool enabled, bool suppressNotify = true);
    void setKnobTextFont(const QFont& font, bool suppressNotify = true);
    void setKnobButtonVPos(int offset, bool suppressNotify = true);
    void setKnobButtonHPos(int offset, bool suppressNotify = true);
    void setKnobTextVPos(int offset, bool suppressNotify = true);
    void setKnobTextHPos(int offset, bool suppressNotify = true);
    void setKnobTextColor(const QColor& color, bool suppressNotify = true);

    // The text the caption shows now: `valueText` while the value-text period runs and it is not empty, else
    // `knobText` (empty: no caption).
    [[nodiscard]] QString shownCaption() const;
    // The value-text period's single-shot timer (tests drive it).
    [[nodiscard]] QTimer& valueTextTimer() { return *valueTextTimer_; }
    // The button's rectangle as the last paint drew it (item coordinates); empty before, and while it is hidden.
    [[nodiscard]] QRectF buttonRect() const { return buttonRect_; }
    // The pointer the knob reads and warps during a drag (the system one unless a test hands its own, which must
    // outlive the knob's use of it).
    void setScreenPointer(ScreenPointer* pointer) { pointer_ = pointer; }

    void paint(QPainter* painter) override;

  signals:
    void invalidateSignal();
    void knobTypeChanged(int type);
    void knobValueChanged(float value);
    void knobStepsChanged(int steps);
    void knobColorChanged(QColor color);
    void knobDeadzoneChanged(float degrees);
    void knobDeadzoneLocationChanged(float degrees);
    void knobSnapChanged(float degrees);
    void knobLineThicknessChanged(float thickness);
    void knobCurveThicknessChanged(float thickness);
    void knobTextChanged(QString text);
    void knobButtonDownChanged(bool down);
    void knobButtonEnabledChanged(bool enabled);
    void knobTextFontChanged(QFont font);
    void knobButtonVPosChanged(int offset);
    void knobButtonHPosChanged(int offset);
    void knobTextVPosChanged(int offset);
    void knobTextHPosChanged(int offset);
    void knobTextColorChanged(QColor color);
    void valueTextChanged(QString text);

  public slots:
    // Repaints the whole item.
    void invalidateSlot();
    // Each ignores its argument and asks for a repaint.
    void knobTypeChangeSlot(int type);
    void knobValueChangeSlot(float value);
    void knobStepsChangeSlot(int steps);
    void knobColorChangeSlot(QColor color);
    void knobDeadzoneChangeSlot(float degrees);
    void knobDeadzoneLocationChangeSlot(float degrees);
    void knobSnapChangeSlot(float degrees);
    void knobLineThicknessChangeSlot(float thickness);
    void knobCurveThicknessChangeSlot(float thickness);
    void knobTextChangeSlot(QString text);
    void knobButtonDownChangeSlot(bool down);
    void knobButtonEnabledChangeSlot(bool enabled);
    void knobTextFontChangeSlot(QFont font);
    void knobButtonVPosChangeSlot(int offset);
    void knobButtonHPosChangeSlot(int offset);
    void knobTextVPosChangeSlot(int offset);
    void knobTextHPosChangeSlot(int offset);
    void knobTextColorChangeSlot(QColor color);
    // Stores a differing text and emits valueTextChanged, which restarts the value-text period.
    void setValueText(const QString& text);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    template <typename T, typename Signal> void store(T& field, const T& value, bool suppressNotify, Signal signal);
    void connectSignals();
    void updateImplicitSize();
    [[nodiscard]] bool isCentreAligned() const { return type_ == KNOB_CENTER_ALIGNED; }
    void hidePointer();
    void restorePointer();
    // The groove and the cap for the current size, thicknesses, dead zone and button state.
    const QImage& base(int width, int height, int cx, int cy);

    int type_ = KNOB_CENTER_ALIGNED;
    float value_ = 0.5F;
    int steps_ = 0;
    QColor color_{255, 255, 255, 255};
    float deadzone_ = 70.0F;
    float location_ = 90.0F; // stored as the location + 180, within 0..360
    float snap_ = 5.0F;
    float lineThickness_ = 3.0F;
    float curveThickness_ = 3.0F;
    QString text_;
    bool buttonDown_ = false;
    bool buttonEnabled_ = false;
    QFont font_;
    int buttonVPos_ = 0;
    int buttonHPos_ = 0;
    int textVPos_ = 0;
    int textHPos_ = 0;
    QColor textColor_{170, 170, 170, 255};
    QString valueText_;

    QFontMetrics metrics_;
    QImage background_;
    QImage button_;
    QImage buttonLightTemplate_;
    QImage buttonLight_; // the template tinted with the knob's colour
    QRectF buttonRect_;
    std::unique_ptr<QTimer> valueTextTimer_;
    float lastAnnounced_ = 0.0F;

    bool leftPressed_ = false;
    bool rightPressed_ = false;
    bool middlePressed_ = false;
    bool pointerHidden_ = false;
    float dragValue_ = 0.0F;
    QPoint pressPosition_;
    QPoint referencePosition_;
    ScreenPointer* pointer_ = &ScreenPointer::system();

    struct BaseKey
    {
        int width = -1, height = -1, cx = 0, cy = 0;
        float curveThickness = 0, deadzone = 0, location = 0;
        bool down = false;
        bool operator==(const BaseKey&) const = default;
    };
    BaseKey baseKey_;
    QImage base_;
};

} // namespace sw::application
