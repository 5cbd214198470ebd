/*
 * Keeps a rotary control's state and turns property writes and mouse input into value changes and
 * repaint requests. Setters store first, then emit invalidateSignal and, if asked, the notify
 * signal; the slots wired in connectSignals lead to invalidateSlot, which schedules the paint. A
 * value passes through applyValueRules on every setKnobValue, whether it comes from a property
 * write or a drag. A drag spans press, moves and release or ungrab: the press records the pointer
 * position and dragValue_, the moves add to dragValue_ and warp the pointer back, and the end
 * shows the pointer again.
 */
#include "controls/KestroKnob.h"

#include "skin/IxoColor.h"
#include "os/file/LogFile.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace sw::application
{

namespace
{

// QFontMetrics has no default constructor, so the knob needs a font to build metrics_ from at
// construction; setKnobTextFont later replaces both.
QFont defaultCaptionFont()
{
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    font.setPointSize(1);
    return font;
}

// The position nearest to x on a detent grid of `steps` detents over 0..1.
float nearestDetent(float x, int steps)
{
    // steps must be above 0 here; applyValueRules handles 0 before calling. With 4 steps d is
    // 0.25: x = 0.6 gives q = 2 and r = 0.4, so 0.5, while x = 0.65 gives r = 0.6, so 0.75.
    const auto d = static_cast<float>(1.0 / steps);
    const float q = std::floor(x / d);
    const float r = (x - q * d) / d;
    return r < 0.5F ? q * d : (q + 1.0F) * d;
}

// The value a knob takes when set to x. Continuous centre-aligned knobs snap to the centre within `snap` degrees
// of rotation; with steps, each half of a centre-aligned range (or the whole range otherwise) has `steps` detents
// and halves round up. Mixed precision as the knob has always computed it, so stored values stay bit-identical.
float applyValueRules(float x, bool centreAligned, int steps, float deadzone, float snap)
{
    if (steps <= 0) {
        if (!centreAligned)
            return x;
        // b is the signed distance from the centre, -1 to 1, and halfTrack turns it into degrees.
        // With a dead zone of 70 halfTrack is 145: for a snap of 5, x = 0.51 lies 2.9 degrees off
        // and becomes 0.5, while x = 0.52 lies 5.8 degrees off and stays. The comparison is
        // strict, so a snap of 0 changes nothing.
        auto b = static_cast<float>(2.0 * x - 1.0);
        const auto halfTrack = static_cast<float>((360.0 - deadzone) / 2.0);
        if (snap > std::fabs(b) * halfTrack)
            b = 0.0F;
        return static_cast<float>((static_cast<double>(b) + 1.0) / 2.0);
    }
    if (!centreAligned)
        return nearestDetent(x, steps);
    const auto b = static_cast<float>(2.0 * x - 1.0);
    // Rounding the magnitude and restoring the sign keeps the grid symmetric, with halfway values
    // moving away from the centre on both sides. With 2 steps, x = 0.2 gives b = -0.6, m = -0.5
    // and the result 0.25.
    const float m = std::copysign(nearestDetent(std::fabs(b), steps), b);
    return static_cast<float>((static_cast<double>(m) + 1.0) / 2.0);
}

bool differs(float a, float b)
{
    return std::isnan(a) || std::isnan(b) || a != b;
}

} // namespace

// The order of the steps matters: font_ is declared before metrics_, which is built from it; the
// timer must exist before connectSignals; the images must be loaded before setKnobColor tints the
// template and updateImplicitSize reads their sizes.
KestroKnob::KestroKnob(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , font_(defaultCaptionFont())
    , metrics_(font_)
    , valueTextTimer_(std::make_unique<QTimer>())
{
    valueTextTimer_->setSingleShot(true);
    connectSignals();
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
    background_ = QImage(QString::fromLatin1(kBackgroundImage));
    button_ = QImage(QString::fromLatin1(kButtonImage));
    buttonLightTemplate_ = QImage(QString::fromLatin1(kButtonLightImage));
    // The lit button shows in the knob's colour from the start, so a button switched on before a colour is set
    // still shows (in white, the default colour).
    setKnobColor(color_);
    updateImplicitSize();
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
}

KestroKnob::~KestroKnob()
{
    // A knob deleted in the middle of a drag gives the pointer back.
    restorePointer();
}

void KestroKnob::connectSignals()
{
    // The repaint at the end of the value-text period is what puts text_ back on screen, since
    // shownCaption tests whether the timer is active.
    if (!connect(valueTextTimer_.get(), &QTimer::timeout, this, &KestroKnob::invalidateSignal))
        debugMessage("", "Could not connect knobs invalidate signal");
    // Generic parameters let one lambda take signals with different argument types. A failed
    // connection is only logged, and the knob goes on without it.
    const auto queued = [this](auto signal, auto slot, const char* failure) {
        if (!connect(this, signal, this, slot, Qt::QueuedConnection))
            debugMessage("", "%s", failure);
    };
    queued(&KestroKnob::invalidateSignal, &KestroKnob::invalidateSlot, "Could not connect knobs invalidate signal");
    queued(&KestroKnob::knobTypeChanged, &KestroKnob::knobTypeChangeSlot, "Could not connect knobs type change signal");
    queued(&KestroKnob::knobValueChanged, &KestroKnob::knobValueChangeSlot,
           "Could not connect knobs value change signal");
    queued(&KestroKnob::knobStepsChanged, &KestroKnob::knobStepsChangeSlot,
           "Could not connect knobs steps change signal");
    queued(&KestroKnob::knobColorChanged, &KestroKnob::knobColorChangeSlot,
           "Could not connect knobs color change signal");
    queued(&KestroKnob::knobDeadzoneChanged, &KestroKnob::knobDeadzoneChangeSlot,
           "Could not connect knobs deadzone change signal");
    queued(&KestroKnob::knobDeadzoneLocationChanged, &KestroKnob::knobDeadzoneLocationChangeSlot,
           "Could not connect knobs deadzone location change signal");
    queued(&KestroKnob::knobSnapChanged, &KestroKnob::knobSnapChangeSlot, "Could not connect knobs snap change signal");
    queued(&KestroKnob::knobLineThicknessChanged, &KestroKnob::knobLineThicknessChangeSlot,
           "Could not connect knobs line thickness signal");
    queued(&KestroKnob::knobCurveThicknessChanged, &KestroKnob::knobCurveThicknessChangeSlot,
           "Could not connect knobs curve thickness signal");
    queued(&KestroKnob::knobTextChanged, &KestroKnob::knobTextChangeSlot, "Could not connect knobs text signal");
    queued(&KestroKnob::knobButtonDownChanged, &KestroKnob::knobButtonDownChangeSlot,
           "Could not connect knobs buttondown signal");
    queued(&KestroKnob::knobButtonEnabledChanged, &KestroKnob::knobButtonEnabledChangeSlot,
           "Could not connect knobs button enabled signal");
    queued(&KestroKnob::knobTextFontChanged, &KestroKnob::knobTextFontChangeSlot,
           "Could not connect knobs text font signal");
    queued(&KestroKnob::knobButtonVPosChanged, &KestroKnob::knobButtonVPosChangeSlot,
           "Could not connect knobs button vpos signal");
    queued(&KestroKnob::knobButtonHPosChanged, &KestroKnob::knobButtonHPosChangeSlot,
           "Could not connect knobs button hpos signal");
    queued(&KestroKnob::knobTextVPosChanged, &KestroKnob::knobTextVPosChangeSlot,
           "Could not connect knobs text vpos signal");
    queued(&KestroKnob::knobTextHPosChanged, &KestroKnob::knobTextHPosChangeSlot,
           "Could not connect knobs text hpos signal");
    queued(&KestroKnob::knobTextColorChanged, &KestroKnob::knobTextColorChangeSlot,
           "Could not connect knobs text color signal");
    // The start overload without arguments is chosen because the signal carries a text, which
    // cannot serve as an interval.
    if (!connect(this, &KestroKnob::valueTextChanged, valueTextTimer_.get(), qOverload<>(&QTimer::start),
                 Qt::QueuedConnection))
        debugMessage("", "Could not connect value text changed signal");
}

// Stores before emitting, so a handler that reads the property back sees the new value. There is
// no equality test: writing the value already held still asks for a repaint and, unless
// suppressed, notifies.
template <typename T, typename Signal>
void KestroKnob::store(T& field, const T& value, bool suppressNotify, Signal signal)
{
    field = value;
    emit invalidateSignal();
    if (!suppressNotify)
        emit(this->*signal)(value);
}

float KestroKnob::knobDeadzoneLocation() const
{
    // Undoes the shift made by setKnobDeadzoneLocation: the initial location_ of 90 gives -90,
    // which reads back as 270.
    const float location = location_ - 180.0F;
    return location < 0.0F ? location + 360.0F : location;
}

void KestroKnob::setKnobType(int type, bool suppressNotify)
{
    store(type_, type, suppressNotify, &KestroKnob::knobTypeChanged);
}

void KestroKnob::setKnobValue(float value, bool suppressNotify)
{
    // The rules are applied only here. Changing the type, steps, dead zone or snap leaves value_
    // as it is until the next call.
    value_ = applyValueRules(value, isCentreAligned(), std::max(0, steps_), deadzone_, snap_);
    if (differs(value_, lastAnnounced_)) {
        emit invalidateSignal();
        if (!suppressNotify)
            emit knobValueChanged(value_);
        // Updated on silent writes too, so a drag that lands on the value such a write last set
        // emits nothing.
        lastAnnounced_ = value_;
    }
    // Starting a running timer restarts it, so during a continuous drag the period counts from the
    // latest change.
    valueTextTimer_->start(kValueTextMilliseconds);
}

void KestroKnob::setKnobSteps(int steps, bool suppressNotify)
{
    store(steps_, steps, suppressNotify, &KestroKnob::knobStepsChanged);
}

void KestroKnob::setKnobColor(const QColor& color, bool suppressNotify)
{
    // Tinted from the template and not from the previous buttonLight_, so successive colours do
    // not build up.
    const tools::IxoColor tint(color);
    buttonLight_ = tint.colorizeImage(buttonLightTemplate_);
    store(color_, color, suppressNotify, &KestroKnob::knobColorChanged);
}

void KestroKnob::setKnobDeadzone(float degrees, bool suppressNotify)
{
    store(deadzone_, degrees, suppressNotify, &KestroKnob::knobDeadzoneChanged);
}

void KestroKnob::setKnobDeadzoneLocation(float degrees, bool suppressNotify)
{
    // One subtraction is enough for inputs from 0 to 360: 270 gives 450 and is stored as 90, while
    // 180 gives 360 and stays. store is not used because the signal must carry the caller's angle,
    // not the shifted one.
    location_ = degrees + 180.0F;
    if (location_ > 360.0F)
        location_ -= 360.0F;
    emit invalidateSignal();
    if (!suppressNotify)
        emit knobDeadzoneLocationChanged(degrees);
}

void KestroKnob::setKnobSnapvalue(float degrees, bool suppressNotify)
{
    store(snap_, degrees, suppressNotify, &KestroKnob::knobSnapChanged);
}

void KestroKnob::setKnobIndicatorLineThickness(float thickness, bool suppressNotify)
{
    store(lineThickness_, thickness, suppressNotify, &KestroKnob::knobLineThicknessChanged);
}

void KestroKnob::setKnobIndicatorCurveThickness(float thickness, bool suppressNotify)
{
    store(curveThickness_, thickness, suppressNotify, &KestroKnob::knobCurveThicknessChanged);
}

void KestroKnob::setKnobText(const QString& text, bool suppressNotify)
{
    store(text_, text, suppressNotify, &KestroKnob::knobTextChanged);
    // Must follow the store, because the size is measured from text_.
    updateImplicitSize();
}

void KestroKnob::setKnobButtonDown(bool down, bool suppressNotify)
{
    store(buttonDown_, down, suppressNotify, &KestroKnob::knobButtonDownChanged);
}

void KestroKnob::setKnobButtonEnabled(bool enabled, bool suppressNotify)
{
    store(buttonEnabled_, enabled, suppressNotify, &KestroKnob::knobButtonEnabledChanged);
    updateImplicitSize();
}

void KestroKnob::setKnobTextFont(const QFont& font, bool suppressNotify)
{
    // Refreshed along with the font, since updateImplicitSize below measures the caption with
    // metrics_.
    metrics_ = QFontMetrics(font);
    store(font_, font, suppressNotify, &KestroKnob::knobTextFontChanged);
    updateImplicitSize();
}

void KestroKnob::setKnobButtonVPos(int offset, bool suppressNotify)
{
    store(buttonVPos_, offset, suppressNotify, &KestroKnob::knobButtonVPosChanged);
}

void KestroKnob::setKnobButtonHPos(int offset, bool suppressNotify)
{
    store(buttonHPos_, offset, suppressNotify, &KestroKnob::knobButtonHPosChanged);
}

void KestroKnob::setKnobTextVPos(int offset, bool suppressNotify)
{
    store(textVPos_, offset, suppressNotify, &KestroKnob::knobTextVPosChanged);
}

void KestroKnob::setKnobTextHPos(int offset, bool suppressNotify)
{
    store(textHPos_, offset, suppressNotify, &KestroKnob::knobTextHPosChanged);
}

void KestroKnob::setKnobTextColor(const QColor& color, bool suppressNotify)
{
    store(textColor_, color, suppressNotify, &KestroKnob::knobTextColorChanged);
}

void KestroKnob::setValueText(const QString& text)
{
    // An unchanged text returns here, so it neither notifies nor restarts the value-text period. A
    // changed one does notify, even when written from QML, as this setter has no suppressNotify.
    if (text == valueText_)
        return;
    valueText_ = text;
    emit valueTextChanged(valueText_);
}

QString KestroKnob::shownCaption() const
{
    // text_ decides whether there is a caption at all: a knob without one does not show its value
    // text either, and updateImplicitSize reserves no room for it.
    if (text_.isEmpty())
        return {};
    return valueTextTimer_->isActive() && !valueText_.isEmpty() ? valueText_ : text_;
}

void KestroKnob::updateImplicitSize()
{
    float width = static_cast<float>(background_.width()) + 2.0F * curveThickness_ + 2.0F;
    float height = static_cast<float>(background_.height()) + 2.0F * curveThickness_ + 2.0F;
    // Only text_ is measured, never valueText_, so the item keeps its size while the caption
    // switches between them.
    const int textWidth = metrics_.horizontalAdvance(text_);
    if (!text_.isEmpty() && buttonEnabled_) {
        // Caption and button share one row, so the taller sets its height. The button's width
        // counts on both sides of the text: a button 10 wide and a text 31 wide need 2 * (10 + 15)
        // + 4 = 54, the odd pixel being dropped by integer division.
        height += static_cast<float>(std::max(metrics_.height(), button_.height()));
        width = std::max(width, static_cast<float>(2 * (button_.width() + textWidth / 2) + 4));
    } else if (!text_.isEmpty()) {
        height += static_cast<float>(metrics_.height());
        width = std::max(width, static_cast<float>(textWidth));
    } else if (buttonEnabled_) {
        height += static_cast<float>(button_.height());
    }
    setImplicitSize(width, height);
}

void KestroKnob::invalidateSlot()
{
    update(QRect(0, 0, static_cast<int>(width()), static_cast<int>(height())));
}

// Like the change slots after it, this one emits only invalidateSignal and no notify signal, so
// the chain ends in invalidateSlot and cannot loop.
void KestroKnob::knobTypeChangeSlot(int)
{
    emit invalidateSignal();
}
void KestroKnob::knobValueChangeSlot(float)
{
    emit invalidateSignal();
}
void KestroKnob::knobStepsChangeSlot(int)
{
    emit invalidateSignal();
}
void KestroKnob::knobColorChangeSlot(QColor)
{
    emit invalidateSignal();
}
void KestroKnob::knobDeadzoneChangeSlot(float)
{
    emit invalidateSignal();
}
void KestroKnob::knobDeadzoneLocationChangeSlot(float)
{
    emit invalidateSignal();
}
void KestroKnob::knobSnapChangeSlot(float)
{
    emit invalidateSignal();
}
void KestroKnob::knobLineThicknessChangeSlot(float)
{
    emit invalidateSignal();
}
void KestroKnob::knobCurveThicknessChangeSlot(float)
{
    emit invalidateSignal();
}
void KestroKnob::knobTextChangeSlot(QString)
{
    emit invalidateSignal();
}
void KestroKnob::knobButtonDownChangeSlot(bool)
{
    emit invalidateSignal();
}
void KestroKnob::knobButtonEnabledChangeSlot(bool)
{
    emit invalidateSignal();
}
void KestroKnob::knobTextFontChangeSlot(QFont)
{
    emit invalidateSignal();
}
void KestroKnob::knobButtonVPosChangeSlot(int)
{
    emit invalidateSignal();
}
void KestroKnob::knobButtonHPosChangeSlot(int)
{
    emit invalidateSignal();
}
void KestroKnob::knobTextVPosChangeSlot(int)
{
    emit invalidateSignal();
}
void KestroKnob::knobTextHPosChangeSlot(int)
{
    emit invalidateSignal();
}
void KestroKnob::knobTextColorChangeSlot(QColor)
{
    emit invalidateSignal();
}

void KestroKnob::hidePointer()
{
    if (pointerHidden_)
        return;
    // Override cursors form a stack shared by the whole application, so each push needs exactly
    // one pop. pointerHidden_ keeps a second button pressed during a drag from pushing again.
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    pointerHidden_ = true;
}

// Release, ungrab and destructor all call this; the flag makes a repeated call do nothing, so no
// other code's override cursor is popped.
void KestroKnob::restorePointer()
{
    if (!pointerHidden_)
        return;
    QGuiApplication::restoreOverrideCursor();
    pointerHidden_ = false;
}

void KestroKnob::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // Screen coordinates, because pointer_ is moved and read in them.
    pressPosition_ = event->globalPosition().toPoint();
    referencePosition_ = pressPosition_;
    hidePointer();

    const QPointF at = event->position();
    const QRectF& b = buttonRect_;
    // The right and bottom edges are excluded, and an empty rectangle matches no press, so a
    // hidden or not yet painted button lets the press through to the knob.
    if (b.x() <= at.x() && at.x() < b.x() + b.width() && b.y() <= at.y() && at.y() < b.y() + b.height()) {
        buttonDown_ = !buttonDown_;
        emit invalidateSignal();
        emit knobButtonDownChanged(buttonDown_);
        // Returns before any pressed flag is set, so this press does not start a drag.
        return;
    }
    switch (event->button()) {
    case Qt::LeftButton:
        // The drag keeps the mouse: a Flickable or another item below never takes it over.
        setKeepMouseGrab(true);
        leftPressed_ = true;
        break;
    case Qt::RightButton:
        rightPressed_ = true;
        setKnobValue(isCentreAligned() ? 0.5F : 0.0F, false);
        break;
    case Qt::MiddleButton:
        middlePressed_ = true;
        break;
    default:
        break;
    }
    // Centre-aligned knobs drag in -1 to 1, so a value of 0.75 starts at 0.5. Read after the
    // switch, so a right-button reset becomes the new starting point of a drag in progress.
    dragValue_ = isCentreAligned() ? 2.0F * value_ - 1.0F : value_;
}

void KestroKnob::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!leftPressed_)
        return;
    const QPoint delta = referencePosition_ - event->globalPosition().toPoint();
    // A move event caused by the warp below arrives at the reference position, has no delta and
    // ends here.
    if (delta.isNull())
        return;
    // The delta is reference minus current, so 10 pixels to the right give x = -10 and add 0.05,
    // as do 10 pixels upwards. The whole range takes 200 pixels, or 400 when centre-aligned, where
    // dragValue_ spans 2.
    dragValue_ += static_cast<float>(-0.005 * delta.x()) + static_cast<float>(0.005 * delta.y());
    // Limiting the accumulator itself discards any overshoot, so the knob answers at once when the
    // drag turns back.
    dragValue_ = std::min(dragValue_, 1.0F);
    dragValue_ = std::max(dragValue_, isCentreAligned() ? -1.0F : 0.0F);
    // dragValue_ keeps the unrounded position while value_ takes the detent, so small moves add
    // up. On a left-aligned knob with 4 steps, a drag from 0.5 needs about 25 pixels to reach
    // 0.625 and jump to 0.75.
    setKnobValue(isCentreAligned() ? (dragValue_ + 1.0F) / 2.0F : dragValue_, false);
    // Hold the pointer at the press position. Where the platform ignores the warp, the position read back is where
    // the pointer really is, and the next step is measured from there.
    pointer_->moveTo(pressPosition_);
    referencePosition_ = pointer_->position();
}

void KestroKnob::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Done while the pointer is still hidden, so that it reappears where the press began.
    pointer_->moveTo(pressPosition_);
    unsetCursor();
    switch (event->button()) {
    case Qt::LeftButton:
        leftPressed_ = false;
        break;
    case Qt::RightButton:
        rightPressed_ = false;
        break;
    case Qt::MiddleButton:
        middlePressed_ = false;
        break;
    default:
        break;
    }
    // buttons() holds the buttons still down after this release, so the grab and the hidden
    // pointer last until the last one is up.
    if (event->buttons() == Qt::NoButton) {
        setKeepMouseGrab(false);
        restorePointer();
    }
}

void KestroKnob::mouseUngrabEvent()
{
    // Another item or a popup took the mouse: the drag ends and the pointer shows again.
    leftPressed_ = false;
    // A lost grab brings no release event, so the flags are cleared here; a leftPressed_ left set
    // would let later moves turn the knob.
    rightPressed_ = false;
    middlePressed_ = false;
    setKeepMouseGrab(false);
    restorePointer();
}

void KestroKnob::wheelEvent(QWheelEvent* event)
{
    // Taken, so that a wheel turn over a knob neither turns it nor scrolls what lies under it.
    event->accept();
}

} // namespace sw::application
