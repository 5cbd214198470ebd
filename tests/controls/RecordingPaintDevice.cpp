/*
 * Lets a test see which rectangles a paint routine hands to QPainter, without producing any
 * pixels. A painter opened on the device gets the device's own engine from paintEngine(), and that
 * engine appends each pixmap or image draw to one list, which calls() returns by reference. The
 * list is not cleared between painters, so a second painter on the same device adds to the calls
 * of the first.
 */
#include "RecordingPaintDevice.h"

namespace kestro::test
{

class RecordingPaintDevice::Engine : public QPaintEngine
{
  public:
    // Every feature, so that QPainter hands scaled pixmaps to the engine as they are instead of as patterned fills.
    Engine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {}

    // QPainter does not start on an engine that returns false here, and nothing would then be
    // recorded.
    bool begin(QPaintDevice* /*device*/) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& /*state*/) override {}
    void drawPixmap(const QRectF& target, const QPixmap& /*pixmap*/, const QRectF& source) override
    {
        calls.push_back({target, source});
    }
    void drawImage(const QRectF& target, const QImage& /*image*/, const QRectF& source,
                   Qt::ImageConversionFlags /*flags*/) override
    {
        calls.push_back({target, source});
    }
    [[nodiscard]] Type type() const override { return QPaintEngine::User; }

    std::vector<Call> calls;
};

RecordingPaintDevice::RecordingPaintDevice(int width, int height)
    : width_(width)
    , height_(height)
    , engine_(std::make_unique<Engine>())
{}

RecordingPaintDevice::~RecordingPaintDevice() = default;

const std::vector<RecordingPaintDevice::Call>& RecordingPaintDevice::calls() const
{
    return engine_->calls;
}

QPaintEngine* RecordingPaintDevice::paintEngine() const
{
    return engine_.get();
}

int RecordingPaintDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return width_;
    case PdmHeight:
        return height_;
    case PdmWidthMM:
        // Millimetres at 96 dots per inch, with 25.4 mm to the inch: a width of 100 gives 25400 /
        // 960 = 26, rounded down.
        return width_ * 254 / 960;
    case PdmHeightMM:
        return height_ * 254 / 960;
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    default:
        return 0;
    }
}

} // namespace kestro::test
