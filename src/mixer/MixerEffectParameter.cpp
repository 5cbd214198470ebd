/*
 * Keeps the list of value holders behind one effect control and passes calls on to them by index.
 * Channel operations go through forwardToProperties, which checks the scope, runs the operation on
 * the listed properties and announces the signal count afterwards. Values travel down through
 * propertyAt and come back through the connections made in adopt, leaving as propertyValueChanged.
 * The count of the first property stands for the whole parameter, and announcedSignalCount_
 * remembers what listeners were last told, so signalCountChanged goes out just for a real change.
 */
#include "mixer/MixerEffectParameter.h"

#include "mixer/PlainQmlList.h"

#include <QQmlEngine>

MixerEffectParameter::MixerEffectParameter(QObject* parent)
    : QObject(parent)
{}

MixerEffectParameter::MixerEffectParameter(const QString& name, ParameterType type, ParameterScope scope,
                                           QObject* parent)
    : QObject(parent)
    , name_(name)
    , type_(type)
{
    // adopt is called directly rather than addProperty, so no propertiesChanged is emitted here.
    // The new property has no signals yet, which agrees with the initial announced count of 0.
    adopt(new MixerEffectParameterProperty(this));
    scope_ = scope;
    emit scopeChanged();
}

// Takes a plain int, so an unknown number can be passed as well: 3 gives TypeSlider, while 6 or -1
// falls through to WidgetTypeCount.
MixerEffectParameter::WidgetType MixerEffectParameter::widgetTypeOf(int type)
{
    switch (type) {
    case TypeCenterAlignedKnob:
    case TypeLeftAlignedKnob:
        return TypeKnob;
    case TypeHorizontalSlider:
    case TypeVerticalSlider:
        return TypeSlider;
    case TypePushButton:
    case TypeToggleButton:
        return TypeButton;
    default:
        return WidgetTypeCount;
    }
}

QQmlListProperty<MixerEffectParameterProperty> MixerEffectParameter::getProperties()
{
    // An object appended through this list skips adopt and so has no connections here, yet
    // forwardToProperties still reaches it, because that walks the same properties_.
    return plainQmlList(this, &properties_);
}

void MixerEffectParameter::setName(const QString& name)
{
    name_ = name;
    emit nameChanged();
}

void MixerEffectParameter::setType(ParameterType type)
{
    // Setting the same type again is silent, whereas the setters for name, scope and range emit on
    // each call.
    if (type == type_)
        return;
    type_ = type;
    emit typeChanged();
}

void MixerEffectParameter::setScope(ParameterScope scope)
{
    scope_ = scope;
    emit scopeChanged();
}

void MixerEffectParameter::setRange(const QVariantList& range)
{
    range_ = range;
    emit rangeChanged();
}

MixerEffectParameterProperty* MixerEffectParameter::getProperty(int index)
{
    return propertyAt(index);
}

MixerEffectParameterProperty* MixerEffectParameter::propertyAt(int index) const
{
    return index >= 0 && index < properties_.size() ? properties_.at(index) : nullptr;
}

void MixerEffectParameter::adopt(MixerEffectParameterProperty* property)
{
    // Without this the QML engine could take ownership of a parentless object returned by an
    // invokable method such as getProperty, and garbage-collect it while it is still listed here.
    QQmlEngine::setObjectOwnership(property, QQmlEngine::CppOwnership);
    properties_.append(property);
    // Adopting the same property again lists it a second time, but the unique connection keeps one
    // value change from being emitted twice.
    connect(property, &MixerEffectParameterProperty::valueChanged, this,
            &MixerEffectParameter::propertyValueChangedSlot, Qt::UniqueConnection);
    connect(property, &MixerEffectParameterProperty::signalCountChanged, this,
            &MixerEffectParameter::propertySignalCountChanged, Qt::UniqueConnection);
}

void MixerEffectParameter::propertySignalCountChanged()
{
    // While forwardToProperties runs, the properties change their counts one after another.
    // Announcing then would let listeners see some of them with the old channel list, so the
    // announcement waits for the end of the loop.
    if (!forwarding_)
        announceSignalCount();
}

void MixerEffectParameter::addProperty(MixerEffectParameterProperty* property)
{
    if (property == nullptr)
        return;
    adopt(property);
    emit propertiesChanged();
    // The count can change here just when the list was empty: a first property with 4 signals
    // takes it from 0 to 4, and a later one leaves property 0 in place.
    announceSignalCount();
}

void MixerEffectParameter::setProperties(const QList<MixerEffectParameterProperty*>& properties)
{
    // Null entries are skipped, and the signals go out once for the whole batch. A list that is
    // empty or holds nothing but nulls emits nothing.
    bool added = false;
    for (MixerEffectParameterProperty* property : properties) {
        if (property == nullptr)
            continue;
        adopt(property);
        added = true;
    }
    if (!added)
        return;
    emit propertiesChanged();
    announceSignalCount();
}

void MixerEffectParameter::removeProperty(MixerEffectParameterProperty* property)
{
    if (properties_.removeAll(property) == 0)
        return;
    emit propertiesChanged();
    // Removing property 0 lets the next one take its place, or leaves the list empty, so the count
    // may differ afterwards.
    announceSignalCount();
}

template <typename Operation> void MixerEffectParameter::forwardToProperties(Operation operation)
{
    if (scope_ != ScopePerSignal)
        return;
    // The count is announced once all properties have the new channel list.
    forwarding_ = true;
    // The loop walks a copy, because a handler of a signal raised by an operation may change
    // properties_ and would otherwise invalidate the iteration.
    const QList<MixerEffectParameterProperty*> properties = properties_;
    for (MixerEffectParameterProperty* property : properties)
        operation(property);
    // Lowered before the announcement, so that a count change made by a handler of
    // signalCountChanged is announced as well.
    forwarding_ = false;
    announceSignalCount();
}

void MixerEffectParameter::setSignalCount(int count)
{
    forwardToProperties([count](MixerEffectParameterProperty* property) { property->setSignalCount(count); });
}

void MixerEffectParameter::insertSignal(int position)
{
    forwardToProperties([position](MixerEffectParameterProperty* property) { property->insertSignal(position); });
}

void MixerEffectParameter::moveSignal(int from, int to)
{
    // A move keeps the number of signals, so the closing announcement normally finds no difference
    // and stays silent.
    forwardToProperties([from, to](MixerEffectParameterProperty* property) { property->moveSignal(from, to); });
}

void MixerEffectParameter::removeSignal(int signal)
{
    forwardToProperties([signal](MixerEffectParameterProperty* property) { property->removeSignal(signal); });
}

int MixerEffectParameter::getSignalCount() const
{
    return properties_.isEmpty() ? 0 : properties_.first()->getSignalCount();
}

void MixerEffectParameter::announceSignalCount()
{
    const int count = getSignalCount();
    if (count == announcedSignalCount_)
        return;
    // Stored before emitting, so a handler that calls back in here compares with the new count.
    // With two properties going from 3 to 4 signals, their own two notices are held back and one
    // signalCountChanged leaves.
    announcedSignalCount_ = count;
    emit signalCountChanged();
}

void MixerEffectParameter::setSignalPropertyValue(int signal, int property, const QVariant& value, bool setFromUi)
{
    if (MixerEffectParameterProperty* target = propertyAt(property))
        target->setValue(signal, value, setFromUi);
}

void MixerEffectParameter::setSignalPropertyValue(int signal, int property, const QVariant& value)
{
    // The overload without the flag counts as a write from the user interface, so the value comes
    // back out as propertyValueChanged.
    setSignalPropertyValue(signal, property, value, true);
}

void MixerEffectParameter::setGlobalPropertyValue(int property, const QVariant& value, bool setFromUi)
{
    // The scope is not consulted: the value goes to element 0 of the property whether the
    // parameter is global or per-signal.
    if (MixerEffectParameterProperty* target = propertyAt(property))
        target->setGlobalValue(value, setFromUi);
}

void MixerEffectParameter::setGlobalPropertyValue(int property, const QVariant& value)
{
    setGlobalPropertyValue(property, value, true);
}

QVariant MixerEffectParameter::getSignalPropertyValue(int property, int signal) const
{
    const MixerEffectParameterProperty* source = propertyAt(property);
    return source != nullptr ? source->getValue(signal) : QVariant();
}

QVariant MixerEffectParameter::getGlobalPropertyValue(int property) const
{
    const MixerEffectParameterProperty* source = propertyAt(property);
    return source != nullptr ? source->getGlobalValue() : QVariant();
}

void MixerEffectParameter::propertyValueChangedSlot(int signal, const QVariant& value)
{
    // sender() is set while a signal connected to this slot is being delivered. In a plain call it
    // is null, and the emitted property is then null too.
    emit propertyValueChanged(qobject_cast<MixerEffectParameterProperty*>(sender()), signal, value);
}
