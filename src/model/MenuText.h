#pragma once

#include <QString>

namespace Vorel {

// Text for a button, tab or menu item, where "&" marks a keyboard mnemonic: a name's
// own ampersands are doubled, so "Tom & Jerry" shows as written instead of underlining
// the J.
inline QString withLiteralAmpersands(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace Vorel
