/*
 * Changes environment variables and undoes the changes on destruction. Both setters call
 * remember() first, which adds the current value to a list that the destructor walks backwards.
 */
#include "support/ScopedEnvironment.h"

#include <QFile>

namespace Vorel::Test {

ScopedEnvironment::~ScopedEnvironment()
{
    // Newest first, so a name set twice ends with its original value.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->value)
            qputenv(it->name.constData(), *it->value);
        else
            qunsetenv(it->name.constData());
    }
}

void ScopedEnvironment::set(const char *name, const QString &value)
{
    remember(name);
    qputenv(name, QFile::encodeName(value));
}

void ScopedEnvironment::unset(const char *name)
{
    remember(name);
    qunsetenv(name);
}

void ScopedEnvironment::remember(const char *name)
{
    // No value means the variable was unset; one set to an empty string is saved and put back as
    // empty.
    Saved saved{QByteArray(name), std::nullopt};
    if (qEnvironmentVariableIsSet(name))
        saved.value = qgetenv(name);
    m_saved.append(saved);
}

} // namespace Vorel::Test
