#pragma once

#include <QObject>

// The buffer-size range of one sound device as QML sees it: the smallest and the largest size in frames and the
// step between sizes. Handed out by OutputDeviceSettingsTableModel, which owns one per device.
//
// Each setter stores the value and emits its notify signal, also when the value did not change.
// GUI thread only.
class BufferSizeParameters : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum NOTIFY minimumValueChanged)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum NOTIFY maximumValueChanged)
    Q_PROPERTY(int granularity READ granularity WRITE setGranularity NOTIFY granularityChanged)

  public:
    explicit BufferSizeParameters(QObject* parent = nullptr);
    BufferSizeParameters(int minimum, int maximum, int granularity, QObject* parent = nullptr);

    [[nodiscard]] int minimum() const { return minimum_; }
    [[nodiscard]] int maximum() const { return maximum_; }
    [[nodiscard]] int granularity() const { return granularity_; }
    void setMinimum(int value);
    void setMaximum(int value);
    void setGranularity(int value);

  signals:
    void minimumValueChanged();
    void maximumValueChanged();
    void granularityChanged();

  private:
    int minimum_ = 0;
    int maximum_ = 0;
    int granularity_ = 0;
};
