#pragma once
// Member names as the host adapters compare them (already folded by the interpreter).

#include <QString>
#include <initializer_list>

namespace ds::script {

inline bool isName(const QString& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

} // namespace ds::script
