#pragma once

#include "mixer/MixerCrossfaderSignalSelectionModel.h"
#include "mixer/MixerEffect.h"

#include <QPointer>

// The mixer's crossfader: the side each channel is assigned to and the fader position, with the selection model of
// the channels that the panel fills.
//
// The description holds one selection model at a time: a model replaced by another is deleted once control is back
// in the event loop (QML may still hold it while the change is announced), and the one held goes with the
// description.
class MixerCrossfaderEffect : public MixerEffect
{
    Q_OBJECT
    Q_PROPERTY(MixerCrossfaderSignalSelectionModel* selectionModel READ getSelectionModel WRITE setSelectionModel NOTIFY
                   selectionModelChanged)

  public:
    enum MixerCrossfaderEffectParameter
    {
        ParameterAssignment = 0,
        ParameterPosition = 1,
    };
    Q_ENUM(MixerCrossfaderEffectParameter)

    // The value of a channel's assignment.
    enum MixerCrossfaderEffectParameterPropertyValue
    {
        ValueAssignedToLeft = 0,
        ValueAssignedToRight = 1,
    };
    Q_ENUM(MixerCrossfaderEffectParameterPropertyValue)

    explicit MixerCrossfaderEffect(QObject* parent = nullptr);
    ~MixerCrossfaderEffect() override;

  signals:
    void selectionModelChanged();

  public slots:
    // Setting the model already held changes nothing.
    void setSelectionModel(MixerCrossfaderSignalSelectionModel* model);
    MixerCrossfaderSignalSelectionModel* getSelectionModel() const { return selectionModel_; }

  private:
    QPointer<MixerCrossfaderSignalSelectionModel> selectionModel_;
};
