#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace Vorel::Test {

// Sets environment variables for one test and puts back what was there, or unsets
// them, when it goes out of scope. Settings tests point XDG_CONFIG_HOME, HOME and
// the like at a temporary folder with it.
class ScopedEnvironment final
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    void set(const char *name, const QString &value);
    void unset(const char *name);

private:
    void remember(const char *name);

    struct Saved
    {
        QByteArray name;
        std::optional<QByteArray> value;
    };
    QList<Saved> m_saved;
};

} // namespace Vorel::Test
