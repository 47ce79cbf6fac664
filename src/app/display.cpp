/*
 * Settles which Qt platforms a program should ask for and says, before and after the start, why no
 * display can be had. The result of request() is handed back to problemAfterStart() once Qt has
 * reported the platform it started; in between, the caller has to put the platforms string into
 * effect, as nothing here changes the environment.
 */
#include "display.h"

namespace DisplayCheck {

const QString kFallbackPlatform = QStringLiteral("offscreen");

namespace {

const QString kPlatformOption = QStringLiteral("-platform");

// "xcb:option=1;wayland" names xcb first.
QString firstPlatformName(const QString &platforms)
{
    return platforms.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
}

// Without a request, the X display where one is named, else the Wayland one.
QString defaultPlatform()
{
    // With neither variable set the answer is xcb, which problemBeforeStart() then refuses.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("wayland");
    return QStringLiteral("xcb");
}

QString problemBeforeStart(const QString &wanted)
{
    if (wanted == QLatin1String("xcb") && qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no display: DISPLAY is not set");
    return {};
}

} // namespace

DisplayRequest request(const QStringList &qtOptions)
{
    DisplayRequest request;
    QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (qsizetype i = 0; i < qtOptions.size(); ++i) {
        // The value is consumed along with the option, and a later -platform overrides an earlier
        // one. A trailing -platform without a value stays among Qt's options.
        if (qtOptions.at(i) == kPlatformOption && i + 1 < qtOptions.size())
            platforms = qtOptions.at(++i);
        else
            request.qtOptions << qtOptions.at(i);
    }
    if (platforms.isEmpty())
        platforms = defaultPlatform();
    request.wanted = firstPlatformName(platforms);
    request.problem = problemBeforeStart(request.wanted);
    // "xcb" becomes "xcb;offscreen".
    request.platforms = platforms.split(QLatin1Char(';')).contains(kFallbackPlatform)
                            ? platforms
                            : platforms + QLatin1Char(';') + kFallbackPlatform;
    return request;
}

QString problemAfterStart(const DisplayRequest &request, const QString &startedPlatform)
{
    if (startedPlatform != kFallbackPlatform || request.wanted == kFallbackPlatform)
        return {};
    return QStringLiteral("no display: the %1 platform could not start").arg(request.wanted);
}

} // namespace DisplayCheck
