#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>

#include <memory>
#include <vector>

namespace kestro::test
{

// A paint device that draws nothing and records every pixmap and image that a painter draws on it: the target and
// the source rectangle of each call, in order.
class RecordingPaintDevice : public QPaintDevice
{
  public:
    struct Call
    {
        QRectF target;
        QRectF source;
    };

    RecordingPaintDevice(int width, int height);
    ~RecordingPaintDevice() override;

    [[nodiscard]] const std::vector<Call>& calls() const;

    [[nodiscard]] QPaintEngine* paintEngine() const override;

  protected:
    [[nodiscard]] int metric(PaintDeviceMetric metric) const override;

  private:
    class Engine;
    int width_;
    int height_;
    std::unique_ptr<Engine> engine_;
};

} // namespace kestro::test
