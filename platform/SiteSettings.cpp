/*
 * Builds the site settings from compiled-in values and lets an INI file replace them one by one.
 * An absent or unacceptable number or scramble key leaves its default, so one bad entry does not
 * spoil the others. siteSettings() keeps the result for the whole run.
 */
#include "SiteSettings.h"

#include "SharedRoutines.h"

#include <QFileInfo>
#include <QSettings>

namespace qvzip {

SiteSettings loadSiteSettings(const QString &file)
{
    // Filled by position, so the values must stay in the order of the struct's members.
    SiteSettings s{
        QStringLiteral("https://www.quorvane.example/"),
        QStringLiteral("www.quorvane.example"),
        QStringLiteral("https://www.fardelhost.example/"),
        QStringLiteral("Fardel Hosting"),
        QStringLiteral("https://www.fardelhost.example/ftp"),
        QStringLiteral("wap.fardelhost.example"),
        QStringLiteral("9.9.9.9"),
        QStringLiteral("1.1.1.1"),
        25,
        QStringLiteral("Qv7#kR2m!Lp9@Xw4$Tn6%Hb8^Zc3&Fd5*Gj1(Ks0)Mq_Nr+Vy=Ue[Wa]Ob{Pi}Ta~"),
    };
    if (QFileInfo(file).isFile()) {
        QSettings conf(file, QSettings::IniFormat);
        auto take = [&conf](const char *key, QString &value) { value = conf.value(QLatin1String(key), value).toString(); };
        take("MakerSiteUrl", s.MakerSiteUrl);
        take("MakerSiteName", s.MakerSiteName);
        take("HostingSiteUrl", s.HostingSiteUrl);
        take("HostingSiteName", s.HostingSiteName);
        take("FtpAdvertUrl", s.FtpAdvertUrl);
        take("HostingWapSiteName", s.HostingWapSiteName);
        take("DefaultDns1", s.DefaultDns1);
        take("DefaultDns2", s.DefaultDns2);
        bool ok = false;
        const int megabytes = conf.value(QStringLiteral("MailSizeWarningMB")).toInt(&ok);
        // Text that is no number clears `ok`; together with zero and negative values it leaves 25
        // in place.
        if (ok && megabytes > 0)
            s.MailSizeWarningMB = megabytes;
        const QString key = conf.value(QStringLiteral("PasswordScrambleKey")).toString();
        if (isValidScrambleKey(key))
            s.PasswordScrambleKey = key;
    }
    return s;
}

bool isValidScrambleKey(const QString &key)
{
    if (key.size() != 65)
        return false;
    for (const QChar c : key) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

const SiteSettings &siteSettings()
{
    // Read at the first call only; later edits of the file take effect at the next start.
    static const SiteSettings settings = loadSiteSettings(ProgramFolder() + QStringLiteral("site.conf"));
    return settings;
}

}  // namespace qvzip
