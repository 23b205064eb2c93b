#pragma once

#include "viewer/SyntaxRules.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <array>
#include <optional>

namespace Vorel {

// A highlighter theme: a format per token class, the colour of uncoloured text,
// the code font and an optional background. Read from the application's
// resources ("xcode", "xcode-dark").
class SyntaxTheme final
{
public:
    // The theme of that name; none for a name the resources do not hold.
    static std::optional<SyntaxTheme> named(const QString &name);
    static QStringList names();

    QString name() const { return m_name; }
    QFont codeFont() const { return m_codeFont; }
    void setCodeFont(const QFont &font) { m_codeFont = font; }
    std::optional<QColor> background() const { return m_background; }
    QColor foreground() const { return m_foreground; }
    const QTextCharFormat &format(TokenClass tokenClass) const
    {
        return m_formats[size_t(tokenClass)];
    }

private:
    QString m_name;
    QFont m_codeFont;
    std::optional<QColor> m_background;
    QColor m_foreground;
    std::array<QTextCharFormat, tokenClassCount> m_formats;
};

} // namespace Vorel
