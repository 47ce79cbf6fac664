/*
 * Loads the texts for a locale from the program's resources and installs them on the application.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {
const QString kDir = QStringLiteral(":/i18n");
} // namespace

namespace Translations {

QString install(QCoreApplication &application, const QLocale &locale)
{
    auto *translator = new QTranslator(&application);
    if (!translator->load(locale, QStringLiteral("update_check"), QStringLiteral("_"), kDir)) {
        // A translator that loaded nothing is deleted at once, not left to its parent.
        delete translator;
        return {};
    }
    application.installTranslator(translator);
    return translator->language();
}

} // namespace Translations
