/*
 * Stores a minimum, a maximum and a step for QML bindings, each independently of the others.
 */
#include "workspace/BufferSizeParameters.h"

BufferSizeParameters::BufferSizeParameters(QObject* parent)
    : QObject(parent)
{}

BufferSizeParameters::BufferSizeParameters(int minimum, int maximum, int granularity, QObject* parent)
    : QObject(parent)
    , minimum_(minimum)
    , maximum_(maximum)
    , granularity_(granularity)
{}

void BufferSizeParameters::setMinimum(int value)
{
    // Stored before the signal is emitted, so a binding that reads the property again in response
    // gets the new value.
    minimum_ = value;
    emit minimumValueChanged();
}

void BufferSizeParameters::setMaximum(int value)
{
    maximum_ = value;
    emit maximumValueChanged();
}

void BufferSizeParameters::setGranularity(int value)
{
    granularity_ = value;
    emit granularityChanged();
}
