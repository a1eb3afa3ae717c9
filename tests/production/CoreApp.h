#pragma once

#include <QCoreApplication>

namespace varnel::test {

// The Qt application object the SQL drivers and processes of these tests run under; the
// production layer has no user-interface thread of its own to attach.
inline void EnsureCoreApp()
{
    static int argc = 1;
    static char name[] = "varnel-production-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

} // namespace varnel::test
