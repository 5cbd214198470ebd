#include "controls/ControlsQmlTypes.h"

#include <QtQml/qqml.h>

namespace sw::controls
{

void registerControlsQmlTypes()
{
    // The module exists even while it holds no type yet, so that `import IXO 1.0` always resolves.
    qmlRegisterModule("IXO", 1, 0);
}

} // namespace sw::controls
