#pragma once

// Shared by the mapping editor's model tests: the application object that queued calls need.

#include <QCoreApplication>

namespace kestro::test
{

inline QCoreApplication& editorApplication()
{
    static int argc = 1;
    static char name[] = "test_mappingeditor";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace kestro::test
