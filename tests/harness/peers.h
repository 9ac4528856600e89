#pragma once
// A peer a test needs (a server, a program) is missing. On a developer's machine the test
// skips; in CI (the environment variable CI set), where every peer is installed, it fails.

#include <QtGlobal>
#include <QtTest>

namespace harness {

inline bool inCi() {
    return qEnvironmentVariableIsSet("CI") && !qEnvironmentVariableIsEmpty("CI");
}

} // namespace harness

#define DS_SKIP_OR_FAIL(why)                                                                       \
    do {                                                                                           \
        if (harness::inCi())                                                                       \
            QFAIL(why);                                                                            \
        else                                                                                       \
            QSKIP(why);                                                                            \
    } while (false)
