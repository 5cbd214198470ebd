/*
 * Holds the description of one effect and links its parameters to whoever listens. A value signal
 * from an adopted parameter comes in at parameterValueChangedSlot and leaves as
 * effectParameterChanged with the parameter added. Channel operations run the other way, through
 * forwardToParameters to each listed parameter. The effect's channel count is that of its first
 * parameter, and channelsChanged is emitted only when this differs from the count last announced.
 */
#include "mixer/MixerEffect.h"

#include "mixer/PlainQmlList.h"

#include <QQmlEngine>

MixerEffect::MixerEffect(QObject* parent)
    : QObject(parent)
{}

QQmlListProperty<MixerEffectParameter> MixerEffect::getParameters()
{
    return plainQmlList(this, &parameters_);
}

void MixerEffect::setName(const QString& name)
{
    name_ = name;
    emit nameChanged();
}

void MixerEffect::setColumns(int columns)
{
    columns_ = columns;
    emit columnsChanged();
}

void MixerEffect::setQmlSource(const QString& qmlSource)
{
    // QML that loads the panel from this property is not notified again for the same source. The
    // other setters here emit on every call.
    if (qmlSource == qmlSource_)
        return;
    qmlSource_ = qmlSource;
    emit qmlSourceChanged();
}

void MixerEffect::setBypass(bool bypass)
{
    bypass_ = bypass;
    emit bypassChanged();
}

MixerEffectParameter* MixerEffect::getParameter(int index)
{
    return index >= 0 && index < parameters_.size() ? parameters_.at(index) : nullptr;
}

// Can run repeatedly for the same parameter: a parent already set is kept, and the unique
// connections prevent a value from being reported twice. The thread check is there because a
// QObject cannot be given a parent living in another thread.
void MixerEffect::adopt(MixerEffectParameter* parameter)
{
    // A row nobody owns belongs to its effect from here on; rows shared with a gear keep their owner.
    if (parameter->parent() == nullptr && parameter->thread() == thread())
        parameter->setParent(this);
    // Without this, the QML engine could take ownership of a parameter without a parent that a
    // method returns to it, and garbage-collect it while the list still points to it.
    QQmlEngine::setObjectOwnership(parameter, QQmlEngine::CppOwnership);
    connect(parameter, &MixerEffectParameter::propertyValueChanged, this, &MixerEffect::parameterValueChangedSlot,
            Qt::UniqueConnection);
    connect(parameter, &MixerEffectParameter::signalCountChanged, this, &MixerEffect::parameterSignalCountChanged,
            Qt::UniqueConnection);
}

void MixerEffect::addParameter(MixerEffectParameter* parameter)
{
    if (parameter == nullptr)
        return;
    adopt(parameter);
    parameters_.append(parameter);
    emit parametersChanged();
    announceSignalCount();
}

void MixerEffect::setParameters(const QList<MixerEffectParameter*>& parameters)
{
    // Collected in a separate list so that nulls drop out and parameters_ is replaced in one step,
    // with a single parametersChanged after it.
    QList<MixerEffectParameter*> adopted;
    adopted.reserve(parameters.size());
    for (MixerEffectParameter* parameter : parameters) {
        if (parameter == nullptr)
            continue;
        adopt(parameter);
        adopted.append(parameter);
    }
    parameters_ = adopted;
    emit parametersChanged();
    announceSignalCount();
}

MixerEffectParameter* MixerEffect::createParameter(const QString& name, MixerEffectParameter::ParameterType type,
                                                   MixerEffectParameter::ParameterScope scope,
                                                   const QVariantList& range)
{
    // Already has this effect as its parent, so adopt() leaves that alone. It is not listed or
    // connected until it goes through addParameter or setParameters.
    auto* parameter = new MixerEffectParameter(name, type, scope, this);
    // Button state texts are set before the parameter joins a list.
    if (!range.isEmpty())
        parameter->setRange(range);
    return parameter;
}

MixerEffectParameter* MixerEffect::getParameterByName(const QString& name)
{
    for (MixerEffectParameter* parameter : std::as_const(parameters_)) {
        if (parameter->getName() == name)
            return parameter;
    }
    return nullptr;
}

// Each parameter may emit signalCountChanged while the operation runs, and forwarding_ makes
// parameterSignalCountChanged ignore it. With three parameters going from 2 to 4 channels,
// channelsChanged comes once, after the third; without the flag it would come after the first,
// while the other two still had 2.
template <typename Operation> void MixerEffect::forwardToParameters(Operation operation)
{
    // The channel count is announced once every parameter has the new channel list.
    forwarding_ = true;
    // The loop runs over a copy, so a slot that changes parameters_ meanwhile cannot invalidate
    // the iteration.
    const QList<MixerEffectParameter*> parameters = parameters_;
    for (MixerEffectParameter* parameter : parameters)
        operation(parameter);
    forwarding_ = false;
    announceSignalCount();
}

void MixerEffect::setSignalCount(int count)
{
    forwardToParameters([count](MixerEffectParameter* parameter) { parameter->setSignalCount(count); });
}

void MixerEffect::insertSignal(int position)
{
    forwardToParameters([position](MixerEffectParameter* parameter) { parameter->insertSignal(position); });
}

void MixerEffect::moveSignal(int from, int to)
{
    forwardToParameters([from, to](MixerEffectParameter* parameter) { parameter->moveSignal(from, to); });
}

void MixerEffect::removeSignal(int signal)
{
    forwardToParameters([signal](MixerEffectParameter* parameter) { parameter->removeSignal(signal); });
}

int MixerEffect::getSignalCount() const
{
    return parameters_.isEmpty() ? 0 : parameters_.first()->getSignalCount();
}

void MixerEffect::announceSignalCount()
{
    const int count = getSignalCount();
    if (count == announcedSignalCount_)
        return;
    // Stored before the signal, so a slot that leads back here finds the count already announced
    // and does not emit again.
    announcedSignalCount_ = count;
    emit channelsChanged();
}

void MixerEffect::parameterSignalCountChanged()
{
    // Covers a parameter whose count is changed directly and not through this effect. Only the
    // first one can alter the result, as getSignalCount reads no other.
    if (!forwarding_)
        announceSignalCount();
}

void MixerEffect::parameterValueChangedSlot(MixerEffectParameterProperty* property, int signal, const QVariant& value)
{
    // sender() is set only while a signal is being delivered; called directly, outside any slot,
    // this would emit a null parameter.
    emit effectParameterChanged(qobject_cast<MixerEffectParameter*>(sender()), property, signal, value);
}
