#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace Translations {

// Installs the translation of the board's language (LC_ALL, else LC_MESSAGES, else LANG, as the C library
// reads them) for every text the tool shows. Without a translation for that language the texts stay in
// English. Returns the language installed, empty for English.
QString install(QCoreApplication &application, const QLocale &locale = QLocale::system());

} // namespace Translations
