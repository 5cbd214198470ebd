#pragma once

#include "mixer/MixerEffectParameter.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QVariant>

// An effect as the skin shows it: its name (also the key by which the mixer gear shows or hides a section), the
// number of columns and the QML file of its panel, its type code, its bypass flag and its parameters in display and
// index order.
//
// The model that owns a description listens to effectParameterChanged, which carries every value the user
// interface writes into one of the effect's parameters, and writes the engine; values from the engine side come back
// into the properties with setFromUi false and stop there.
//
// Parameters added with addParameter or setParameters are owned by the application code (never by QML) and
// connected; those appended through the QML list are only listed. The channel operations go to every parameter.
//
// GUI thread only.
class MixerEffect : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ getName WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QQmlListProperty<MixerEffectParameter> parameters READ getParameters NOTIFY parametersChanged)
    Q_PROPERTY(int columns READ getColumns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(QString qmlSource READ getQmlSource WRITE setQmlSource NOTIFY qmlSourceChanged)
    Q_PROPERTY(int channels READ getSignalCount WRITE setSignalCount NOTIFY channelsChanged)
    Q_PROPERTY(bool bypass READ isBypassed WRITE setBypass NOTIFY bypassChanged)

  public:
    // The kind of effect a description stands for; the mixer engine finds its sections by it.
    enum MixerEffectType
    {
        EffectEq = 0,
        EffectFilter = 1,
        EffectVolumeGain = 2,
        EffectHeadphones = 3,
        EffectCrossfader = 4,
        EffectFrequencyMix = 5,
        EffectPhaser = 6,
        EffectCompressor = 7,
    };

    // Named "default", one column, no panel, type 0, not bypassed, no parameters.
    explicit MixerEffect(QObject* parent = nullptr);

    // The QML list over the parameters: appending only lists the object; clearing only empties the list.
    [[nodiscard]] QQmlListProperty<MixerEffectParameter> getParameters();
    [[nodiscard]] QList<MixerEffectParameter*> getParameterList() const { return parameters_; }

    // For the concrete descriptions and the models that build plain descriptions: the type code, set once.
    void setType(int type) { type_ = static_cast<MixerEffectType>(type); }
    // Adopts and connects every parameter as addParameter does, then replaces the whole list with them.
    void setParameters(const QList<MixerEffectParameter*>& parameters);

  signals:
    void nameChanged();
    void parametersChanged();
    void columnsChanged();
    void qmlSourceChanged();
    void channelsChanged();
    // A value the user interface wrote into one of the effect's parameters.
    void effectParameterChanged(MixerEffectParameter* parameter, MixerEffectParameterProperty* property, int channel,
                                const QVariant& value);
    void bypassChanged();

  public slots:
    void setName(const QString& name);
    QString getName() const { return name_; }
    void setColumns(int columns);
    int getColumns() const { return columns_; }
    void setQmlSource(const QString& qmlSource);
    QString getQmlSource() const { return qmlSource_; }
    void setBypass(bool bypass);
    bool isBypassed() const { return bypass_; }
    MixerEffectType getType() const { return type_; }

    // The parameter at that index, or null outside the list.
    virtual MixerEffectParameter* getParameter(int index);
    // Takes the parameter into the application's ownership, connects its values and appends it.
    virtual void addParameter(MixerEffectParameter* parameter);
    // The first parameter whose name equals the text exactly (case matters), or null.
    virtual MixerEffectParameter* getParameterByName(const QString& name);

    // Channel operations, passed to every parameter in order.
    void setSignalCount(int count);
    void insertSignal(int position);
    void moveSignal(int from, int to);
    void removeSignal(int signal);
    // The signal count of parameter 0; 0 without parameters.
    int getSignalCount() const;

    // Re-emits a connected parameter's propertyValueChanged as effectParameterChanged, the parameter being the
    // sender.
    void parameterValueChangedSlot(MixerEffectParameterProperty* property, int signal, const QVariant& value);

  protected:
    // A parameter of this effect (its QObject parent) with its one property, for the concrete descriptions.
    MixerEffectParameter* createParameter(const QString& name, MixerEffectParameter::ParameterType type,
                                          MixerEffectParameter::ParameterScope scope,
                                          const QVariantList& range = QVariantList());

  private:
    void adopt(MixerEffectParameter* parameter);
    // Emits channelsChanged when the count differs from the one last announced.
    void announceSignalCount();
    void parameterSignalCountChanged();
    template <typename Operation> void forwardToParameters(Operation operation);

    QString name_ = QStringLiteral("default");
    int columns_ = 1;
    QString qmlSource_;
    QList<MixerEffectParameter*> parameters_;
    MixerEffectType type_ = EffectEq;
    bool bypass_ = false;
    int announcedSignalCount_ = 0;
    bool forwarding_ = false;
};
