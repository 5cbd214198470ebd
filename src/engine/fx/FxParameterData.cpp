/*
 * Copies automation curves between a live effect and the nested map that is saved with a clip.
 * Saving reads each curve through a Reader; restoring looks parameters up by name and writes
 * through beginEdit() and commit(). Both directions pass names through UTF-8.
 */
#include "engine/fx/FxParameterData.h"

#include "engine/fx/AudioEffectIf.h"

#include <QByteArray>

#include <vector>

namespace
{

QString toQString(const String& text)
{
    return QString::fromUtf8(text.c_str());
}

String fromQString(const QString& text)
{
    // A named local, because constData() points into it and must stay valid during the call.
    const QByteArray bytes = text.toUtf8();
    return String::fromUtf8(bytes.constData(), static_cast<uint64_t>(bytes.size()));
}

} // namespace

void collectFxParameterData(engine::fx::AudioEffectIf& effect, FxParameterData& data)
{
    std::vector<EffectParameter> parameters;
    effect.getParameters(parameters);
    for (const EffectParameter& parameter : parameters) {
        if (!effect.hasAutomation(parameter))
            continue;
        const AutomationCurve* curve = effect.automation(parameter);
        if (curve == nullptr)
            continue;
        QList<CurvePoint> points;
        {
            // The inner block ends the Reader once the points are copied, before the map is
            // touched.
            AutomationCurve::Reader reader(*curve);
            points.reserve(static_cast<qsizetype>(reader.list().size()));
            for (const CurvePoint& point : reader.list())
                points.append(point);
        }
        // The entries are created here, so an effect without curves leaves no key at all, while an
        // empty curve is stored as an empty list.
        data[toQString(effect.name())][toQString(parameter.nameM)] = points;
    }
}

int restoreFxParameterData(engine::fx::AudioEffectIf& effect, const QMap<QString, QList<CurvePoint>>& parameters)
{
    int restored = 0;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        const String name = fromQString(it.key());
        const EffectParameter parameter = effect.getParameter(name);
        if (!(parameter.nameM == name))
            continue; // a default record: its id could name another parameter
        AutomationCurve* curve = effect.automation(parameter);
        if (curve == nullptr)
            continue;
        std::vector<CurvePoint>& points = curve->beginEdit();
        // Existing points are kept, so restoring twice into one effect would store the points
        // twice.
        points.insert(points.end(), it.value().constBegin(), it.value().constEnd());
        curve->commit();
        // The mode changes after the commit, so the parameter starts to follow its curve once the
        // points are in it.
        effect.setAutomationMode(parameter, AutomationFromCurve);
        effect.markAutomationChanged(parameter);
        ++restored;
    }
    return restored;
}
