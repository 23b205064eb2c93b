/*
 * Builds a highlighter theme from a JSON resource: colours, a code font and a text format per
 * token class. A name that cannot be opened, or whose content is not a filled JSON object, yields
 * no theme; a missing entry inside a readable one falls back to a default instead. The theme is
 * filled as a local value, so callers get it complete or not at all.
 */
#include "viewer/SyntaxTheme.h"

#include <QFile>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>

// Q_INIT_RESOURCE must not be used inside a namespace, so this helper stands outside Vorel.
static void initThemeResources() { Q_INIT_RESOURCE(themes); }

namespace Vorel {

namespace {

std::optional<QColor> colourOf(const QJsonValue &value)
{
    const QColor colour = QColor::fromString(value.toString());
    return colour.isValid() ? std::optional<QColor>(colour) : std::nullopt;
}

} // namespace

std::optional<SyntaxTheme> SyntaxTheme::named(const QString &name)
{
    // Registers the resources once, on the first call, and has to come before the file is opened.
    static const bool s_resources = (initThemeResources(), true);
    Q_UNUSED(s_resources);
    QFile file(QStringLiteral(":/themes/%1.json").arg(name));
    if (name.contains(u'/') || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.isEmpty())
        return std::nullopt;

    SyntaxTheme theme;
    theme.m_name = name;
    theme.m_background = colourOf(root.value(u"background"));
    theme.m_foreground = colourOf(root.value(u"foreground")).value_or(QColor(Qt::black));
    const QJsonObject font = root.value(u"font").toObject();
    // "monospace" is the system's fixed-width font, whatever its family is called.
    const QString family = font.value(u"family").toString();
    theme.m_codeFont = family.isEmpty() || family == u"monospace"
                           ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                           : QFont(family);
    theme.m_codeFont.setStyleHint(QFont::Monospace);
    theme.m_codeFont.setPointSizeF(font.value(u"pointSize").toDouble(13));

    const QJsonObject classes = root.value(u"classes").toObject();
    // Relies on token classes being numbered from 0 without gaps. A class absent from the JSON
    // keeps a default format.
    for (int i = 0; i < tokenClassCount; ++i) {
        const QJsonObject style = classes.value(tokenClassName(TokenClass(i))).toObject();
        QTextCharFormat &format = theme.m_formats[size_t(i)];
        if (const auto colour = colourOf(style.value(u"color")))
            format.setForeground(*colour);
        if (const auto colour = colourOf(style.value(u"background")))
            format.setBackground(*colour);
        if (style.value(u"bold").toBool())
            format.setFontWeight(QFont::Bold);
        if (style.value(u"italic").toBool())
            format.setFontItalic(true);
    }
    return theme;
}

QStringList SyntaxTheme::names() { return {QStringLiteral("xcode"), QStringLiteral("xcode-dark")}; }

} // namespace Vorel
