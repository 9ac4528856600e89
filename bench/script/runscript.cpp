// script_bench [--hook] FILE: compiles and runs a script; WriteLn goes to standard output.
// With --hook a run-line hook is bound that returns at once (the cost of step mode's check).

#include "platform/pascal/interpreter.h"
#include "platform/text/textfile.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    bool hook = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--hook") == 0) {
        hook = true;
        ++arg;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: script_bench [--hook] FILE\n");
        return 2;
    }
    const auto lines = ds::text::readLines(QString::fromLocal8Bit(argv[arg]));
    if (!lines) {
        std::fprintf(stderr, "cannot read %s\n", argv[arg]);
        return 2;
    }
    ds::pascal::Interpreter script;
    script.setWriteHandler(
        [](const QString& text) { std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData()); });
    if (!script.compile(lines->join(QStringLiteral("\r\n")))) {
        std::fprintf(stderr, "%s\n", script.lastError().text().toLocal8Bit().constData());
        return 1;
    }
    long long stops = 0;
    if (hook)
        script.setRunLineHook([&stops](int) { ++stops; });
    if (!script.execute()) {
        std::fprintf(stderr, "%s\n", script.lastError().text().toLocal8Bit().constData());
        return 1;
    }
    if (hook)
        std::fprintf(stderr, "%lld stops\n", stops);
    return 0;
}
