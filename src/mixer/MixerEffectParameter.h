#pragma once

#include "mixer/MixerEffectParameterProperty.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QVariant>
#include <QVariantList>

// One control of an effect as the skin shows it: a name (label and lookup key), the kind of control, whether it has
// a value per mixer channel or one global value, the texts of a button's states, and its value holders. Property 0
// is the control's own value; further properties carry read-outs (meter levels).
//
// The properties added through addProperty, setProperties or the full constructor are owned by the application code
// (never by QML) and connected: a value a property takes from the user interface comes out here as
// propertyValueChanged with the property. Properties appended through the QML list are only listed.
//
// The channel operations reach the properties only while the scope is per-signal; a global parameter keeps its
// single value.
//
// GUI thread only.
class MixerEffectParameter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ getName WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(ParameterType type READ getType WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QQmlListProperty<MixerEffectParameterProperty> properties READ getProperties NOTIFY propertiesChanged)
    Q_PROPERTY(QVariantList range READ getRange WRITE setRange NOTIFY rangeChanged)
    Q_PROPERTY(int signalCount READ getSignalCount WRITE setSignalCount NOTIFY signalCountChanged)
    Q_PROPERTY(ParameterScope scope READ getScope WRITE setScope NOTIFY scopeChanged)

  public:
    enum ParameterType
    {
        TypeCenterAlignedKnob = 0,
        TypeLeftAlignedKnob = 1,
        TypeHorizontalSlider = 2,
        TypeVerticalSlider = 3,
        TypePushButton = 4,
        TypeToggleButton = 5,
        ParameterTypeCount = 6,
    };
    Q_ENUM(ParameterType)

    enum WidgetType
    {
        TypeKnob = 0,
        TypeSlider = 1,
        TypeButton = 2,
        WidgetTypeCount = 3,
    };
    Q_ENUM(WidgetType)

    enum ParameterScope
    {
        ScopePerSignal = 0, // a value per mixer channel
        ScopeGlobal = 1,    // one value
    };
    Q_ENUM(ParameterScope)

    // Empty name, the centred knob, no range, no properties, per-signal.
    explicit MixerEffectParameter(QObject* parent = nullptr);
    // With one property of its own (owned and connected).
    MixerEffectParameter(const QString& name, ParameterType type, ParameterScope scope, QObject* parent = nullptr);

    // The widget family of a control kind: knob, slider or button; WidgetTypeCount for anything else.
    [[nodiscard]] static WidgetType widgetTypeOf(int type);

    // The QML list over the properties: appending only lists the object; clearing only empties the list.
    [[nodiscard]] QQmlListProperty<MixerEffectParameterProperty> getProperties();
    [[nodiscard]] QList<MixerEffectParameterProperty*> getPropertyList() const { return properties_; }

  signals:
    void nameChanged();
    void typeChanged();
    void propertiesChanged();
    void rangeChanged();
    void signalCountChanged();
    // A property's value written from the user interface.
    void propertyValueChanged(MixerEffectParameterProperty* property, int signal, const QVariant& value);
    void scopeChanged();

  public slots:
    void setName(const QString& name);
    QString getName() const { return name_; }
    void setType(ParameterType type);
    ParameterType getType() const { return type_; }
    void setScope(ParameterScope scope);
    ParameterScope getScope() const { return scope_; }
    void setRange(const QVariantList& range);
    QVariantList getRange() const { return range_; }

    // The property at that index, or null outside the list.
    virtual MixerEffectParameterProperty* getProperty(int index);
    // Takes the property into the application's ownership, lists it and connects its values.
    void addProperty(MixerEffectParameterProperty* property);
    // addProperty for each, in order, after the properties already held.
    void setProperties(const QList<MixerEffectParameterProperty*>& properties);
    // Takes every occurrence out of the list; the property is neither deleted nor disconnected.
    void removeProperty(MixerEffectParameterProperty* property);

    // Channel operations, passed to every property while the scope is per-signal.
    void setSignalCount(int count);
    void insertSignal(int position);
    void moveSignal(int from, int to);
    void removeSignal(int signal);
    // The signal count of property 0; 0 without properties.
    int getSignalCount() const;

    // Value access by property index; an index outside the list writes nothing and reads an invalid value.
    void setSignalPropertyValue(int signal, int property, const QVariant& value, bool setFromUi);
    void setSignalPropertyValue(int signal, int property, const QVariant& value);
    void setGlobalPropertyValue(int property, const QVariant& value, bool setFromUi);
    void setGlobalPropertyValue(int property, const QVariant& value);
    // Note the order: the property first, then the signal (the reverse of setSignalPropertyValue).
    QVariant getSignalPropertyValue(int property, int signal) const;
    QVariant getGlobalPropertyValue(int property) const;

    // Re-emits a connected property's valueChanged as propertyValueChanged, the property being the sender.
    void propertyValueChangedSlot(int signal, const QVariant& value);

  private:
    [[nodiscard]] MixerEffectParameterProperty* propertyAt(int index) const;
    void adopt(MixerEffectParameterProperty* property);
    // Emits signalCountChanged when the count differs from the one last announced.
    void announceSignalCount();
    void propertySignalCountChanged();
    template <typename Operation> void forwardToProperties(Operation operation);

    QString name_;
    ParameterType type_ = TypeCenterAlignedKnob;
    QVariantList range_;
    QList<MixerEffectParameterProperty*> properties_;
    ParameterScope scope_ = ScopePerSignal;
    int announcedSignalCount_ = 0;
    bool forwarding_ = false;
};
